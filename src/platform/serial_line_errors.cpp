/*
 * Prints the reason a serial line cannot be used, then ends through exit(1) rather than abort, so
 * that functions registered with atexit still run.
 */
#include "platform/serial_line_errors.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

void fail_no_such_device(const char* device) {
    printf("Error: No such device '%s': is the bridge board plugged in?\n", device);
    exit(1);
}

void fail_cannot_open(const char* device, const char* reason) {
    printf("Error: Can't open '%s': %s.\n", device, reason);
    exit(1);
}

void fail_not_a_serial_line(const char* device) {
    printf("Error: '%s' is not a serial line.\n", device);
    exit(1);
}

void fail_cannot_set_up(const char* device, const char* reason) {
    printf("Error: Can't set up the serial line '%s': %s.\n", device, reason);
    exit(1);
}

void fail_line_failed(const char* device, const char* reason) {
    end_error_line();
    printf("Error: The serial line '%s' failed: %s.\n", device, reason);
    // LineFailed() comes here with the line still open: CloseLine, registered with atexit, then
    // restores its settings.
    exit(1);
}
