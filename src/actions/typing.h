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

// What the device's input line may hold of the characters typed since the
// last line end it took: their number, or LineUnknown when the PC cannot
// tell (at start another run may have left a line half typed, or the user
// in terminal mode). A character counts once it is sent, a line end only
// once it is acknowledged (or sent to be entered without waiting), so the
// number is never less than the line holds; a lost framing makes the line
// unknown until the relock has rubbed it out.
constexpr int LineUnknown = -1;
extern int LineTyped;

// For the characters typed without TypeKey (a command with waits of its
// own): LineSent as one goes out, LineTaken once its acknowledgement came,
// LineEntered after a line end sent without waiting, which the device
// enters.
void LineSent(uint8_t c);
void LineTaken(uint8_t c);
void LineEntered();

// How many bytes the device answered to the last character acknowledged,
// besides idle and the acknowledgement: its echo and what the key made it
// print.
extern int KeyAnswered;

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

// Lets the characters handed over and not yet acknowledged go: the action
// that typed them was left.
void TypeDrop();

// Types each character of text into the device, each one acknowledged before
// the next is sent. 1 when the user pressed ESC, 0 when all were typed.
int TypeText(const char* text);

// TypeText, with the line end that enters the text typed after it.
int TypeEntered(const char* text);
