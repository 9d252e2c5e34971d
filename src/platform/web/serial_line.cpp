// The serial line to the bridge board through the page's Web Serial port:
// the user chooses the board in the page, and the page opens it when the
// program asks. The device's name is only for the messages.
#include "platform/serial_line.h"
#include "platform/serial_line_errors.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/web/page_channel.h"

namespace {

const char* LineName = "";

[[noreturn]] void LineGone() {
    fail_line_failed(LineName, "the board went away");
}

}  // namespace

void serial_line_open(const char* device, unsigned long baud) {
    LineName = device;
    if (page_serial_open(baud) != PageSerialState::Open) {
        fail_no_such_device(device);
    }
}

void serial_line_write(const uint8_t* bytes, int n) {
    if (page_serial_state() != PageSerialState::Open) {
        LineGone();
    }
    page_serial_write(bytes, n);
}

int serial_line_read(uint8_t* bytes, int n, int timeout_ms) {
    const uint64_t until = monotonic_ns() + static_cast<uint64_t>(timeout_ms) * 1000000u;
    for (;;) {
        const uint32_t events = page_events();
        if (page_serial_bytes() > 0) {
            return page_serial_take(bytes, n);
        }
        if (page_serial_state() != PageSerialState::Open) {
            LineGone();
        }
        const uint64_t now = monotonic_ns();
        if (now >= until) {
            return 0;
        }
        page_wait(events, static_cast<int>((until - now) / 1000000u) + 1);
    }
}

// The page's board is not waited for when it goes: the page says so, and
// the program ends as it always did.
void serial_line_survive_failure(bool) {}

bool serial_line_gone() {
    return false;
}

bool serial_line_reopen(unsigned long) {
    return page_serial_state() == PageSerialState::Open;
}

void serial_line_pause(int ms) {
    page_wait(page_events(), ms);
}
