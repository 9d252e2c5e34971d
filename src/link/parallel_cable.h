// The parallel port as a cable: the PC clocks every byte itself, with
// SerialTransferDelay (exchange.h), timed by the link's settings (port.h).
// Listening is one exchange a call, and one key is handed over at a time.
#pragma once

#include "link/cable.h"

extern const Cable ParallelCable;
