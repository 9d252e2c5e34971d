#include "actions/progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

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

double Now() {
    return static_cast<double>(monotonic_ns()) / 1e9;
}

void Draw(double now) {
    LastDraw = now;
    const double elapsed = now - StartTime;
    const double rate = elapsed > 0 ? static_cast<double>(Bytes) / elapsed : 0;
    if (Download && FileSize > 0) {
        fprintf(stderr, "\r%lld of %lld bytes, %3lld%%, %.0f bytes/s\033[K", Bytes, FileSize,
                Bytes * 100 / FileSize, rate);
    } else if (Download) {
        fprintf(stderr, "\r%lld bytes, %.0f bytes/s\033[K", Bytes, rate);
    } else {
        fprintf(stderr, "\r%lld bytes, %lld lines received\033[K", Bytes, Lines);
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
    Shown = isatty(STDERR_FILENO) != 0;
    Download = fp != nullptr;
    Bytes = 0;
    Lines = 0;
    FileSize = -1;
    struct stat st {};
    if (fp != nullptr && fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode)) {
        FileSize = static_cast<long long>(st.st_size);
    }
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

void ProgressEnd() {
    if (Shown) {
        fprintf(stderr, "\r\033[K");
        Shown = false;
    }
}
