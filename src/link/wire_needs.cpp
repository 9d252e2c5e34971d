#include "link/wire_needs.h"

#include <cmath>
#include <cstdio>

#include "link/port.h"
#include "platform/platform.h"

namespace {

constexpr int16_t SpinSample = 20000;  // counts of one measuring spin, some 50 us

// The spin count last warned about, so that each is told once.
int16_t WarnedWaitDelay = 0;

}  // namespace

double SpinNs() {
    uint64_t best = 0;
    for (int i = 0; i < 3; i++) {
        const uint64_t start = monotonic_ns();
        delay2(SpinSample);
        const uint64_t spent = monotonic_ns() - start;
        if (i == 0 || spent < best) {
            best = spent;
        }
    }
    return static_cast<double>(best) / SpinSample;
}

uint64_t DeviceByteGapNs(uint64_t* access_ns) {
    uint64_t rearm_ns = 0;
    uint64_t port_ns = 0;
    if (!device_timing(&rearm_ns, &port_ns)) {
        rearm_ns = GameBoyByteGapNs;
        port_ns = 0;
    }
    if (access_ns != nullptr) {
        *access_ns = port_ns;
    }
    return rearm_ns;
}

int GapWithMarginUs(uint64_t least_ns) {
    const uint64_t us = (least_ns + 999) / 1000;
    return static_cast<int>((5 * us + 3) / 4);
}

int SuggestedGapUs() {
    const int gap = GapWithMarginUs(DeviceByteGapNs());
    const int rounded = (gap + 4) / 5 * 5;
    return rounded < 5 ? 5 : rounded;
}

int LeastWaitDelay(double spin_ns, uint64_t need_ns, uint64_t access_ns) {
    const double spins_ns = static_cast<double>(need_ns) - 4.0 * static_cast<double>(access_ns);
    if (spins_ns <= 0) {
        return 1;
    }
    if (spin_ns <= 0) {
        return SpinCountMax;
    }
    const double least = std::ceil(spins_ns / (3 * spin_ns));
    return least > SpinCountMax ? SpinCountMax : static_cast<int>(least);
}

long SuggestedWaitDelay(int least) {
    const long suggested = static_cast<long>(std::ceil(2.0 * least / 1000)) * 1000;
    return suggested > WaitDelayMax ? WaitDelayMax : suggested;
}

void WarnIfTooFast() {
    if (WireGapUs != 0 || WaitDelay == WarnedWaitDelay) {
        return;
    }
    uint64_t access_ns = 0;
    const uint64_t need_ns = DeviceByteGapNs(&access_ns);
    if (need_ns == 0) {
        return;
    }
    const double spin_ns = SpinNs();
    // The spin count as delay2 takes it.
    const double spins = static_cast<uint16_t>(WaitDelay);
    const double gap_ns = 3 * spins * spin_ns + 4.0 * static_cast<double>(access_ns);
    // Plainly too short: a tenth short of the need or more, beyond what a
    // spin's varying length and the program's own steps between two
    // exchanges make up for.
    if (gap_ns >= 0.9 * static_cast<double>(need_ns)) {
        return;
    }
    WarnedWaitDelay = WaitDelay;
    fprintf(stderr,
            "ravlo: -w %d is too fast for the GameBoy: it needs %.0f us between two bytes, and three\n"
            "  spins of -w counts and four register accesses make %.1f us here (one spin count takes\n"
            "  %.2f ns). Bytes will be lost. Try -g %d (the gap timed by the clock), or -w %ld.\n",
            WaitDelay, static_cast<double>(need_ns) / 1000, gap_ns / 1000, spin_ns, SuggestedGapUs(),
            SuggestedWaitDelay(LeastWaitDelay(spin_ns, need_ns, access_ns)));
}
