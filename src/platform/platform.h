// What the program takes from the PC it runs on: I/O port access, the table
// of parallel-port base addresses, the clock, the keyboard, the console and
// the download's file.
//
// Declared once here; each executable links exactly one implementation of the
// port operations (real parallel ports, or the virtual PC with its GameBoy).
// The clock, keyboard, console and file operations are shared by all of them.
#pragma once

#include <limits.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Console and keyboard set-up, and whatever the platform needs before the
// program proper starts. The virtual PC takes its own leading options from
// the argument vector here and leaves the program's arguments in place.
void platform_start(int* argc, char*** argv);

// Writes the byte to the I/O port at the address, at once.
void port_write(uint16_t address, uint8_t value);

// The byte that the I/O port at the address holds at this moment.
uint8_t port_read(uint16_t address);

// Base I/O address of parallel port n (1 is the first printer port), or 0
// when the machine has no such port.
uint16_t parallel_port_base(int n);

// Says on standard error what the user can do when parallel_port_base(n)
// has found no port: the program is about to end for it.
void parallel_port_missing_advice(int n);

// The host's monotonic clock, in nanoseconds: for telling how long a wait has
// lasted, and for timing the wire when -g asks for it. A reading must be
// cheap (tens of nanoseconds), since a wait by the clock reads it in a loop.
uint64_t monotonic_ns();

// What the device on the cable needs of the wire, when the platform knows
// its device (the virtual PC knows its GameBoy): in nanoseconds, the longest
// time after a byte's last rising clock edge during which it takes no pulse
// (0 for a device that takes every pulse at once), and how long one register
// access takes. False when the platform cannot tell (a real port).
bool device_timing(uint64_t* rearm_ns, uint64_t* access_ns);

// True when standard error is a terminal: a line rewritten in place (the
// progress line of a download or an upload) is for a terminal only, and so
// is the clearing of it before a message takes its place.
bool error_stream_is_terminal();

// A line that the program rewrites in place on standard error (a progress
// line) shows, or no longer does. While one shows, end_error_line() ends it
// with a line end, so that a message that ends the program (on standard
// output or error, which may be the same terminal) starts on a line of its
// own; every such message calls it first. The same for every platform
// (error_line.cpp, standard C alone).
void error_line_showing(bool showing);
void end_error_line();

// While a download or an upload types into the device, an ending signal
// (SIGINT, SIGTERM, SIGHUP and the others that end the program, SIGPIPE
// and SIGXFSZ apart) leaves the action as ESC does, so that it rubs out
// what it left half typed, and then ends the program as it would have at
// once. hold_ending_signals(true) holds them from here on; the first one
// that comes is kept, and ending_signal_came() gives true once for it, to
// the keyboard poll that ends every wait (a wait of the platform's own, as
// read_file_byte's, ends for it too); a second one ends the program at
// once. hold_ending_signals(false) ends the hold: a signal kept meanwhile
// then ends the program as it would have when it came (the terminal, the
// upload's old file, the virtual GameBoy's files as every ending signal
// leaves them). A platform without such signals defines both as nothing:
// an empty hold, and false.
void hold_ending_signals(bool hold);
bool ending_signal_came();

// Non-zero when a keystroke is waiting; never waits.
int kbhit();

// The next keystroke code, 0 to 255, without echo; waits only when none is
// waiting. ESC gives 27; an extended key gives 0, then its extended code.
int getch();

// The longest file name the platform takes, with its closing NUL.
constexpr size_t FileNameSize = PATH_MAX;

// Whether the file name given to -d or -u gets ".bas": it has no dot
// anywhere, and it names no device or FIFO that is there (/dev/null, a
// named pipe) and not standard output (/dev/stdout, whatever it goes
// into), which are taken as they stand.
bool takes_default_extension(const char* name);

// Opens the file of a download for reading, without waiting (O_NONBLOCK): a
// FIFO that no other program holds open would otherwise keep the open
// waiting where ESC cannot end the wait; one with no writer reads as an
// empty file. The file stays without waiting, for read_file_byte. Null when
// it cannot be opened, or when it is a folder (which opens for reading but
// cannot be read).
FILE* download_file_open(const char* name);

// The size in bytes of the file open on fp when it is a regular file; -1 for
// anything else (a pipe, a device) or when it cannot be told.
long long regular_file_size(FILE* fp);

// Whether the regular file open on fp (as download_file_open opened it) has
// been written since it was opened: its size or its time of last
// modification differ from what they were then, as when another program
// empties it or an editor saves it in place while it is downloaded. False
// for anything but a regular file, and for a file replaced under its name
// (the one open is still the one that was).
bool download_file_changed(FILE* fp);

// What read_file_byte gives when a key came before the file's next byte.
constexpr int FileKeyWaiting = -2;

// The next byte of a download's file, 0 to 255, or EOF at its end or on a
// failed read (the stream's indicators say which). The file is opened
// without waiting (O_NONBLOCK): while it has no byte ready, as a pipe whose
// writer has not written yet, this waits for the file and the keyboard
// together, and gives FileKeyWaiting as soon as a key is waiting (left for
// getch) or an ending signal was held (left for ending_signal_came), so
// that ESC or the signal ends the wait.
int read_file_byte(FILE* fp);
