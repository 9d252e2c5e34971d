// The virtual PC's clock in the page: simulated time, since the browser's
// clock is too coarse and too unsteady for a GameBoy's microseconds. Each
// reading moves it on by one step, so a wait by the clock (a wire phase, a
// register access, the gap after a byte) lasts the same number of readings
// on every machine, and the virtual GameBoy keeps its documented time.
#include "platform/platform.h"

namespace {

// How far one reading moves the clock: short beside a microsecond, so that
// a wait by the clock ends within a tenth of a microsecond of its mark.
constexpr uint64_t ReadingStepNs = 100;

uint64_t SimulatedNs = 0;

}  // namespace

uint64_t monotonic_ns() {
    SimulatedNs += ReadingStepNs;
    return SimulatedNs;
}
