// A parallel port reached with the processor's own in and out instructions,
// for x86 machines whose kernel lists the port but has no ppdev device for
// it. Needs the kernel's permission (ioperm): root, and no lockdown.
#pragma once

#include <cstdint>

// Whether this build can do direct I/O at all.
bool direct_io_supported();

// Asks the kernel for the three registers from base on. False, with errno
// set, when it refuses.
bool direct_io_open(uint16_t base);

void direct_io_write(uint16_t address, uint8_t value);
uint8_t direct_io_read(uint16_t address);

// Gives the three registers back.
void direct_io_close(uint16_t base);
