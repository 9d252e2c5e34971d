// The serial line's messages, for every platform, on standard output; the
// program then ends with status 1. reason is the system's word for what
// went wrong.
#pragma once

// No device of that name: "Error: No such device 'NAME': is the bridge
// board plugged in?"
[[noreturn]] void fail_no_such_device(const char* device);

// It could not be opened, for another reason.
[[noreturn]] void fail_cannot_open(const char* device, const char* reason);

// It opened, but is no serial line, or takes no such set-up.
[[noreturn]] void fail_not_a_serial_line(const char* device);
[[noreturn]] void fail_cannot_set_up(const char* device, const char* reason);

// It failed while in use (the board was unplugged); the progress line, if
// one shows, is ended first.
[[noreturn]] void fail_line_failed(const char* device, const char* reason);
