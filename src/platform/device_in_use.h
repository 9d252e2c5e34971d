// The one message for a device that another program holds, for every cable
// (a parallel port, a bridge board's serial line) and every platform, on
// standard output; the program then ends with status 1:
//
//     Can't claim /dev/ttyACM0: the port is in use by process 812 (ravlo).
//     Can't claim COM3: the port is in use by another program.
//
// the second where the system does not say which process holds it.
#pragma once

// pid is the holder's process id, or 0 when it is not known; command is its
// command name (only read when pid is known).
[[noreturn]] void fail_device_in_use(const char* device, int pid, const char* command);
