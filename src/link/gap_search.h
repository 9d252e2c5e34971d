// -g auto: the link finds the least gap that the GameBoy at the other end
// takes, right after the lock. Idle bytes are exchanged at shorter and
// shorter gaps, each for GapTrialExchanges; a pulse the GameBoy loses shows
// at once in its idle answer, the lock is then found again at the last gap
// that held, and that gap with a margin is the link's from then on.
#pragma once

#include <cstdint>

// Set by -g auto: the next lock is followed by the search. The lock itself
// runs at GapSearchStartUs, a gap that any GameBoy of this kind takes.
extern bool GapSearchPending;
constexpr uint16_t GapSearchStartUs = 500;
constexpr int GapTrialExchanges = 300;

// Called after a lock: when a search is pending, runs it, says on standard
// error which gap it chose, and leaves WireGapUs at it. 1 when the user
// pressed ESC meanwhile (the lock's own meaning; the search is then pending
// again), GapSearchLost when the last gap tried lost a pulse (the caller
// locks again, at the gap chosen), else 0.
constexpr int GapSearchLost = 2;
int GapSearch();
