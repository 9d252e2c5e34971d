#pragma once

#include <cstdint>

// How the link has fared since the action began: the lost framings seen
// (each one locked again), and whether anything else was amiss (a control
// code among the device's answers, which hold only text).
extern int LinkSlips;
extern bool LinkAmiss;

// An action begins: nothing seen yet.
void LinkWatchStart();

// From here on the device's answers are what a running program prints,
// which may hold any control code (a bell, a cursor move): such a code is
// then no sign that anything is amiss.
void LinkWatchProgramRuns();

// The framing was lost: counts it, says so and locks again; waits for the
// device's output to stop and rubs out the line it was building. 1 when the
// user pressed ESC, 0 when locked.
int Relock();

// Types one character into the device, as SerialTransferWait does: sent
// once, then idle bytes until its acknowledgement; what the device said
// meanwhile goes to its answers. Lost framing locks again and goes on with
// the next character (the one whose acknowledgement was awaited may or may
// not have been taken). 1 when the user pressed ESC, 0 otherwise. The
// character is handed over to the cable in use, which may take more than
// one ahead of their acknowledgements (a bridge board, so that a USB round
// trip is not paid for each): TypeFlush must follow the last of them before
// anything else is exchanged.
int TypeKey(uint8_t c);

// Waits for the acknowledgements of the characters handed over; 1 on ESC,
// 0 when all came.
int TypeFlush();

// Types each character of text into the device, each one acknowledged before
// the next is sent. 1 when the user pressed ESC, 0 when all were typed.
int TypeText(const char* text);

// TypeText, with the line end that enters the text typed after it.
int TypeEntered(const char* text);
