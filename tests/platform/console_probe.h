// A small program inside the platform test executable, for the tests that
// must see the console from outside: run as a child process (on a
// pseudo-terminal, or with pipes) with the argument "--console-probe=MODE",
// the executable calls console_start() and acts out MODE before any test
// runs, then ends without running the tests.
//
// Modes:
//   keys    prints "ready\n", then each key as "<code>" until the key 'q',
//           then "\nbye\n" and exit(0).
//   eof     as keys, but after 'q' waits for the end of standard input and
//           prints "after end: N\n", N being how many of 1000 calls of kbhit()
//           said a key was waiting, then exit(0).
//   hold    prints "ready\n" and waits until a signal ends it.
//   output  writes 600 'x' with putchar, then _exit(0): what the buffering
//           let out before the end, without the flush at exit.
#pragma once

#include <string>
#include <vector>

// The command that runs the probe in the given mode.
std::vector<std::string> console_probe_command(const std::string& mode);
