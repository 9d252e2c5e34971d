// What the user is told when a parallel port cannot be used: one line on
// standard output naming the device, then the program ends with status 1.
#pragma once

#include <cstdint>

// open() of the device failed with error.
[[noreturn]] void fail_open(const char* device, int error);

// The device does not exist and direct I/O at base was refused with error.
[[noreturn]] void fail_direct_io_refused(const char* device, uint16_t base, int error);

// PPCLAIM failed with error: another program holds the port (named when the
// system says which, platform/device_in_use.h), or a driver does.
[[noreturn]] void fail_claim(const char* device, int error);

// A register access through the device failed with error; request names it.
[[noreturn]] void fail_transfer(const char* device, const char* request, int error);

// The program asked for a register access that the device has no means for.
[[noreturn]] void fail_unsupported(const char* device, const char* what);

// No port that the program has looked up has a register at address.
[[noreturn]] void fail_unknown_address(uint16_t address);

// Whether one of the messages above has been given: the program is ending
// for it, and what fails while it cleans up needs no second line.
bool port_failure_reported();
