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

// Before a lock, by the clock: waits until a gap has passed since the last
// byte's last rising edge, so that the device has surely started its serial
// port again when the lock's first extra pulse comes. The framing search
// gives that pulse one phase after the byte before it, for a device in step
// to ignore; but the first exchange of a lock follows the action before it
// after however long the PC took in between (tens of microseconds, more or
// less than the device's re-arm time), and a device still in step from that
// action would take or ignore the pulse by chance. Taken, it brings the
// device a shifted idle byte, the sign of a lock; ignored, the device sees
// only intact idle bytes and then the attention, which after typed keys it
// may take for the key "@" and never answer as an attention. By spins, and
// over a bridge board (which waits a gap before every byte), nothing.
void SerialRestBeforeLock();
