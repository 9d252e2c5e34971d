// The ending signals held while an action types into the device
// (hold_ending_signals, platform.h), as the platform's own waits see them.
#pragma once

// True when an ending signal came while held and ending_signal_came has
// not told of it yet: a wait of the platform's own ends for it, as for a
// key, and leaves it to be asked for.
bool ending_signal_waiting();

// How long a wait of the platform's own may block before it looks again:
// for ever (-1), or, while ending signals are held, HeldSignalLookMs, so
// that one that came just before the wait began is seen (one that comes
// during it ends the wait at once).
constexpr int HeldSignalLookMs = 100;
int held_signal_wait_ms();
