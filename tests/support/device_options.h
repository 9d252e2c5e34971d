// The virtual GameBoy's options for the tests that power one on themselves.
#pragma once

#include <cstdint>

#include "gameboy/gameboy.h"

namespace gameboy_test {

// The instant GameBoy with its framing phase and acknowledgement delay: it
// takes every clock edge however soon it comes, for tests that clock it
// without giving times.
inline gameboy::Options Device(int phase = 0, int ack_delay = 3) {
    gameboy::Options options;
    options.phase = phase;
    options.ack_delay = ack_delay;
    options.ideal = true;
    return options;
}

// The timed GameBoy of the hardware: after each byte it takes no clock edge
// for rearm_ns, plus up to jitter_ns drawn from seed.
inline gameboy::Options TimedDevice(int phase, uint64_t rearm_ns, uint64_t jitter_ns = 0, uint64_t seed = 0) {
    gameboy::Options options = Device(phase);
    options.ideal = false;
    options.rearm_ns = rearm_ns;
    options.jitter_ns = jitter_ns;
    options.seed = seed;
    return options;
}

}  // namespace gameboy_test
