#include "link/exchange.h"

#include "platform/platform.h"

namespace {

// The waits between the register accesses. By spins (WireGapUs 0): a
// delay2 of WaitDelay after each write. By the clock: each clock edge waits
// for its time since the edge before, read after that edge's write had
// returned, so that a phase is never shorter than asked however long the
// accesses take; the accesses themselves count towards it.
uint64_t FallNs = 0;  // when the clock last went low
uint64_t RiseNs = 0;  // when it last went high: the end of the byte before

// Waits until us microseconds have passed since the clock read since_ns.
void WaitSince(uint64_t since_ns, uint16_t us) {
    const uint64_t span = 1000u * us;
    while (monotonic_ns() - since_ns < span) {
    }
}

// The clock goes low, after_rise_us after it last went high.
inline void ClockLow(uint16_t after_rise_us) {
    if (WireGapUs != 0) {
        WaitSince(RiseNs, after_rise_us);
    }
    port_write(ctrl_port, 1);
    if (WireGapUs != 0) {
        FallNs = monotonic_ns();
    } else {
        delay2(WaitDelay);
    }
}

// The clock goes high, a phase after it went low.
inline void ClockHigh() {
    if (WireGapUs != 0) {
        WaitSince(FallNs, WirePhaseUs);
    }
    port_write(ctrl_port, 0);
    if (WireGapUs != 0) {
        RiseNs = monotonic_ns();
    } else {
        delay2(WaitDelay);
    }
}

}  // namespace

// By the clock, the extra pulse of a lock out of step follows the byte
// before it after one phase, and the byte's first bit comes a gap after it.
// A GameBoy in step is still re-arming when that pulse comes and ignores
// it; one out of step takes it, ignores the rest of the byte while it
// re-arms, and is in step after the gap. With no re-arm time at all, the
// pulse moves the framing one bit along, as it does by spins.
int SerialTransfer(BOOLEAN lock, uint8_t out) {
    int b = 0;
    if (!lock) {
        ClockLow(WirePhaseUs);
        ClockHigh();
    }
    for (int z = 0; z < 8; z++) {
        ClockLow(z == 0 ? WireGapUs : WirePhaseUs);
        DataPortValue = static_cast<uint8_t>((DataPortValue & 0xFE) | ((out >> 7) & 1));
        port_write(data_port, DataPortValue);
        if (WireGapUs == 0) {
            delay2(WaitDelay);
        }
        out = static_cast<uint8_t>(out << 1);
        ClockHigh();
        b = 2 * b + ((port_read(status_port) >> 6) & 1);
    }
    return b;
}

void SerialRest() {
    if (WireGapUs != 0) {
        WaitSince(RiseNs, WireGapUs);
    }
}

int SerialTransferDelay(BOOLEAN lock, uint8_t out) {
    // By the clock, the gap ahead of the byte is timed in SerialTransfer.
    const int16_t steps = WireGapUs == 0 ? static_cast<int16_t>(WaitDelay / 10) : 0;
    for (int16_t i = 0; i < steps; i++) {
        // Three empty steps that the compiler must keep: it cannot know
        // what the empty statement does to the counter.
        for (int j = 0; j < 3; j++) {
            asm volatile("" : "+r"(j));
        }
    }
    return SerialTransfer(lock, out);
}
