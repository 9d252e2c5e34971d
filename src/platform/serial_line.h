// A serial line to a board on USB (/dev/ttyACM0, /dev/ttyUSB0): opened raw,
// eight bits, no parity, no flow control, at the rate asked for.
#pragma once

#include <cstdint>

// Opens the device and holds it for this program alone (a lock and the
// terminal's exclusive mode) until the program ends or opens another line;
// the line open before is closed first. On failure says why on standard
// output (no such device; no permission, with the group to join; in use by
// another program, named where the system says, platform/device_in_use.h;
// not a serial line) and ends the program with status 1. Whatever was
// waiting on the line is dropped. The line gets back the settings it had
// when it is closed (a device that turned out to be no board among them).
void serial_line_open(const char* device, unsigned long baud);

// While on, a line that fails (the board was unplugged) is closed and gone,
// instead of ending the program: writes to it are dropped, reads give -1.
void serial_line_survive_failure(bool on);
bool serial_line_gone();

// Opens the line gone again, the same device's name, without a word; false
// while it is not there (or is no serial line yet). It is held as
// serial_line_open holds it: in use by another program, the program ends so.
bool serial_line_reopen(unsigned long baud);

// Waits ms milliseconds (between two tries to reopen).
void serial_line_pause(int ms);

// Writes all n bytes; ends the program with a message when the line fails.
void serial_line_write(const uint8_t* bytes, int n);

// Reads what has come, up to n bytes, waiting at most timeout_ms for the
// first; 0 when none came in that time. Ends the program with a message
// when the line fails (the board was unplugged), or gives -1 when it may be
// gone.
int serial_line_read(uint8_t* bytes, int n, int timeout_ms);
