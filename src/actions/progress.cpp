#include "actions/progress.h"

#include <cstdint>

#include "link/hint.h"
#include "platform/platform.h"

namespace {

bool Shown = false;
bool Download = false;
long long FileSize = -1;
long long Bytes = 0;
long long Lines = 0;
double StartTime = 0;
double LastDraw = 0;

constexpr double DrawInterval = 0.1;  // seconds between two redraws

// To the start of the line, and the line cleared from there: each drawing
// ends with the clearing of what a longer one before left.
constexpr const char* LineStart = "\r";
constexpr const char* ClearToEnd = "\033[K";

double Now() {
    return static_cast<double>(monotonic_ns()) / 1e9;
}

void ClearLine() {
    fprintf(stderr, "%s%s", LineStart, ClearToEnd);
    error_line_showing(false);
}

void Draw(double now) {
    LastDraw = now;
    error_line_showing(true);
    const double elapsed = now - StartTime;
    const double rate = elapsed > 0 ? static_cast<double>(Bytes) / elapsed : 0;
    if (Download && FileSize > 0) {
        fprintf(stderr, "%s%lld of %lld bytes, %3lld%%, %.0f bytes/s%s", LineStart, Bytes, FileSize,
                Bytes * 100 / FileSize, rate, ClearToEnd);
    } else if (Download) {
        fprintf(stderr, "%s%lld bytes, %.0f bytes/s%s", LineStart, Bytes, rate, ClearToEnd);
    } else {
        fprintf(stderr, "%s%lld bytes, %lld lines received%s", LineStart, Bytes, Lines, ClearToEnd);
    }
}

void MaybeDraw() {
    if (!Shown) {
        return;
    }
    const double now = Now();
    if (now - LastDraw >= DrawInterval) {
        Draw(now);
    }
}

}  // namespace

void ProgressStart(FILE* fp) {
    Shown = error_stream_is_terminal();
    Download = fp != nullptr;
    Bytes = 0;
    Lines = 0;
    FileSize = fp != nullptr ? regular_file_size(fp) : -1;
    StartTime = Now();
    if (Shown) {
        Draw(StartTime);
    }
}

void ProgressByte() {
    Bytes++;
    MaybeDraw();
}

void ProgressLine() {
    Lines++;
    MaybeDraw();
}

void ProgressMakeWay() {
    if (error_stream_is_terminal()) {
        ClearLine();
    }
}

// The link's hints go on a line of their own.
void BeforeHint() {
    ProgressMakeWay();
}

void ProgressEnd() {
    if (Shown) {
        ClearLine();
        Shown = false;
    }
}
