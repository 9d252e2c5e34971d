// The link over a bridge board on a USB serial line instead of the parallel
// port: the board clocks the GameBoy's wire itself, and the PC sends it
// commands as frames (bridge/protocol.h). The lock, the waits and every
// decision stay here on the PC; the board runs the loops that a USB round
// trip per byte would make too slow. The lock's exchanges go one command
// each; listening, the board exchanges idle bytes by itself, one right after
// the other at the gap asked for, and streams their answers, while the keys
// handed over go down among them, paced by their acknowledgements on the
// board, as many ahead as it holds.
//
// Chosen once at start, by the command line (BridgeOpen, then UseCable with
// BridgeCable). The wire is timed as -g asks (the phase WirePhaseUs, the gap
// WireGapUs, at most BRIDGE_GAP_MAX_US), or by the board's defaults while it
// is timed by spins.
#pragma once

#include <cstdint>

#include "link/cable.h"

extern const Cable BridgeCable;

// Opens the board on the serial device, checks its firmware and sets its
// timing. Prints where the board is; ends the program with status 1 and a
// message saying what to do when the device cannot be opened, the board does
// not answer, or it runs another firmware.
void BridgeOpen(const char* device);

// The wire's timing on the board: each clock phase in nanoseconds, and the
// rest after a byte's last edge in microseconds.
void BridgeTiming(uint16_t phase_ns, uint16_t gap_us);

// The most codes handed over to the board and not yet done.
constexpr int BridgeKeysAhead = 120;
