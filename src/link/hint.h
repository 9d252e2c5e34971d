// What the user is told when a wait goes on for long. The link has no
// time-out: a wait runs until its answer comes or ESC. But a wait that has
// gone on for about three seconds gets one hint on standard error (standard
// output keeps the program's messages alone), saying what may be wrong.
// Only the host's clock is read for it, between two exchanges; the bytes and
// the timing on the wire stay as they are.
#pragma once

#include <cstdint>

// The kinds of hint.
constexpr int HintNoAnswer = 0;  // the lock has not found the framing
constexpr int HintStalled = 1;   // an acknowledgement, an end of line or a listing does not come

// How long a wait goes on before its hint.
constexpr uint64_t HintAfterNs = 3000000000u;

// A wait begins, or begins again (something arrived): its clock starts, and
// it may give one hint.
void HintStart();

// After each exchange of the wait: once it has gone on for HintAfterNs,
// prints the hint of kind `what`, once, after BeforeHint.
void HintCheck(int what);

// Defined by the layer above the link, which owns what standard error
// shows: called right before a hint is printed, so that whatever shares the
// line (a progress line) makes way for the hint's own lines.
void BeforeHint();
