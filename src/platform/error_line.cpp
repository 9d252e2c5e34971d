#include <cstdio>

#include "platform/platform.h"

namespace {

bool Showing = false;

}  // namespace

void error_line_showing(bool showing) {
    Showing = showing;
}

void end_error_line() {
    if (Showing) {
        fputc('\n', stderr);
        Showing = false;
    }
}
