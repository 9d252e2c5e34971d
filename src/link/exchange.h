// The only code that moves bits over the wire. The PC is the clock master:
// one call exchanges one byte in each direction, most significant bit first.
//
//   clock     control register bit 0 (strobe)     PC to device
//   data out  data register bit 0 (D0)            PC to device
//   data in   status register bit 6 (acknowledge) device to PC
#pragma once

#include "link/port.h"

// Exchanges one byte; while lock is false, one extra clock pulse goes ahead
// of the byte and moves the PC's framing one bit along against the device's.
// Returns the received byte, 0 to 255.
int SerialTransfer(BOOLEAN lock, uint8_t out);

// A short spin, then SerialTransfer with the same arguments.
int SerialTransferDelay(BOOLEAN lock, uint8_t out);

// Before a lock: by the clock, waits until a gap has passed since the last
// byte (by spins every exchange out of step waits its gap already, and so
// does a bridge board's). The search's extra pulses each follow the byte before
// after one phase, so that a device in step ignores them while it re-arms
// (see exchange.cpp); its first one follows a byte of another wait or of the
// action before, after whatever time the PC took since, and must not fall
// inside the device's re-arm by chance: after a gap, a device in step takes
// it, and every lock begun in step brings the device the same bytes.
void SerialRest();
