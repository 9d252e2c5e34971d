// The link's meaning on top of the byte exchange: its codes, the serial lock
// that brings the PC's framing into step with the device's, and the waits.
// Every wait polls the keyboard after each exchange; ESC abandons it.
#pragma once

#include "link/port.h"

constexpr uint8_t RareraIdle = 0x80;  // nothing to send; what the lock looks for
constexpr uint8_t RareraAttention = 0x40;
constexpr uint8_t RareraAck = 0x01;   // a character accepted, or ready
constexpr int KeyEscape = 27;

// Locks the framing, sends the attention byte and waits for ready.
// 1 when abandoned with ESC, 0 when locked and ready.
int SerialLock();

// Sends out once and waits for its acknowledgement. 1 on ESC, 0 when done.
int SerialTransferWait(uint8_t out);

// What the device sent in the exchanges of the last SerialTransferWait
// besides idle and the acknowledgement, in order: its echo of the character
// and whatever the character made it print. The first HeardSize bytes are
// kept; HeardCount is their number, or HeardSize + 1 when more came.
constexpr int HeardSize = 1024;
extern uint8_t Heard[HeardSize];
extern int HeardCount;

// Waits until the device sends 13. 1 on ESC, 0 when done.
int WaitCR();

// Waits until the device sends 0x01; c is a starting key value, and any
// value but 27 lets the loop start. Returns the last key read (27 for ESC),
// or 0x80 when no key was read in the last pass.
int WaitReady(BOOLEAN lock, int c);
