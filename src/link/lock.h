// The link's meaning on top of the byte exchange: its codes, the serial lock
// that brings the PC's framing into step with the device's, and the waits.
// Every wait polls the keyboard after each exchange; ESC abandons it.
#pragma once

#include "link/escape.h"
#include "link/link_codes.h"
#include "link/port.h"

// The results of the waits: done, abandoned with ESC, or ended because the
// framing was lost (the caller locks again).
constexpr int WaitDone = 0;
constexpr int WaitAbandoned = 1;
constexpr int WaitLost = 2;

// Lost framing. The device answers idle whenever it has nothing to send, so
// a clock pulse lost or gained shows in its idle byte: one pulse slipped
// reads 0x80 as 0x40 (or 0x01 the other way), more read 0x20, 0x10, ... A run
// of ShiftedIdleRun exchanges in a row that each bring the same one of these
// seven bytes is taken as lost framing. Real output can hold such a run only
// when a program prints one of "@", space, Ctrl-P, backspace or a code below
// 8 more than ShiftedIdleRun times with nothing between: a BASIC line holds
// RareraLineLength characters, a screen 360.
constexpr int ShiftedIdleRun = 512;

// Takes the byte that an exchange in step received; true once the run of
// shifted idle bytes is long enough. A byte above 0x80 is for the caller to
// judge (the terminal and the acknowledgements take it as lost framing, a
// listing may hold it).
bool ShiftedIdleSeen(int received);

// Starts the run again: the framing is taken as in step from here.
void ShiftedIdleReset();

// Whether a byte is one of the seven shifted idle bytes.
bool IsShiftedIdle(int received);

// Every exchange of these goes over the cable in use (cable_in_use.h); the
// waits for a line end and for quiet listen to it.

// Locks the framing, sends the attention byte and waits for ready; framing
// lost while it waits for the answers (or a gap of -g auto that lost a
// pulse) starts it again. 1 when abandoned with ESC, 0 when locked and
// ready.
int SerialLock();

// Sends out once and waits for its acknowledgement. 1 on ESC, 0 when done,
// 2 when the framing was lost meanwhile (a byte above 0x80, or the run of a
// shifted idle byte): the character may or may not have been taken. A wait
// that has brought nothing but idle bytes for StalledNs is taken as lost
// framing too: the clock slipped by whole bytes, so the framing looks in
// step while the character or its acknowledgement was lost.
constexpr int StalledCheckEvery = 1024;  // exchanges between two reads of the clock
int SerialTransferWait(uint8_t out);

// The watch of a wait on nothing but idle bytes: when they began (the
// start, or within StalledCheckEvery exchanges the last byte other than
// idle), and how many came in a row.
struct StallWatch {
    uint64_t quiet_since;
    int idle_run;
    bool restart_clock;
};

// The wait begins.
void StallStart(StallWatch* watch);

// Takes each byte the wait received; true once nothing but idle, and what a
// busy device's missed pulses leave (00h, a lone bit), has come for
// StalledNs.
bool StallSeen(StallWatch* watch, int received);

// After a lock found again: exchanges idle bytes until the device has sent
// QuietRun idle bytes in a row (what it was sending before, such as the
// rest of a listing, has come out), or QuietLimit exchanges have passed (a
// program that prints for ever). 1 on ESC, 0 when done, 2 when the run of a
// shifted idle byte came instead.
constexpr int QuietRun = 64;
constexpr long QuietLimit = 200000;
int WaitQuiet();

// Waits until the device sends 13. 1 on ESC, 0 when done, 2 when a byte
// above 0x80 or the run of a shifted idle byte came instead, or nothing but
// idle and what missed pulses leave for StalledNs (StallSeen): the line end
// typed before it went in the pulses of a busy device.
int WaitCR();

// Waits until the device sends 0x01; c is a starting key value, and any
// value but 27 lets the loop start. Returns the last key read (27 for ESC),
// or 0x80 when no key was read in the last pass; ReadyLost when the run of a
// shifted idle byte came instead.
constexpr int ReadyLost = -1;
int WaitReady(BOOLEAN lock, int c);
