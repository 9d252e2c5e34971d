#include "link/hint.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "link/port.h"
#include "platform/platform.h"

namespace {

uint64_t WaitStartNs = 0;
bool HintGiven = false;

constexpr int16_t SpinSample = 20000;  // counts of one measuring spin, some 50 us

// How long one spin count takes on this PC, in nanoseconds: the shortest of
// three measuring spins, so that an interruption does not count.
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

// The least spin count whose three spins outlast GameBoyByteGapNs, for a
// spin count that takes spin_ns nanoseconds; 65535 at most.
int LeastWaitDelay(double spin_ns) {
    if (spin_ns <= 0) {
        return 65535;
    }
    const double least = std::ceil(static_cast<double>(GameBoyByteGapNs) / (3 * spin_ns));
    return least > 65535 ? 65535 : static_cast<int>(least);
}

// n rounded up to a multiple of 100.
long RoundUp(double n) {
    return static_cast<long>(std::ceil(n / 100)) * 100;
}

void NoAnswerHint() {
    fprintf(stderr,
            "ravlo: no answer from the GameBoy has been read back for 3 seconds.\n"
            "  Check the cable, and that the GameBoy is on and runs Rarera BASIC 1.20 or later.\n");
    const double spin_ns = SpinNs();
    const int least = LeastWaitDelay(spin_ns);
    // The spin count as delay2 takes it.
    const long now = static_cast<uint16_t>(WaitDelay);
    if (now >= least) {
        fprintf(stderr,
                "  -w %d gives the GameBoy the 36 us or so that it needs between two bytes on this PC\n"
                "  (one spin count takes %.2f ns). ESC ends the wait.\n",
                WaitDelay, spin_ns);
        return;
    }
    // Twice the least, in round thousands: room for a handler that comes
    // late now and then, and for a PC that runs faster at times.
    long suggested = static_cast<long>(std::ceil(2.0 * least / 1000)) * 1000;
    if (suggested > 32767) {
        suggested = 32767;
    }
    fprintf(stderr,
            "  If it does, this PC may clock the link too fast for it: a GameBoy needs about 36 us\n"
            "  between two bytes, three spins of -w counts make that gap, and one count takes\n"
            "  %.2f ns here, so -w must be %ld at least. Try -w %ld. ESC ends the wait.\n",
            spin_ns, RoundUp(least), suggested);
}

void StalledHint() {
    fprintf(stderr,
            "ravlo: the GameBoy has not answered for 3 seconds: the link may have slipped, or the\n"
            "  GameBoy is busy. ESC ends the wait; uploading the program back (-u) shows what arrived.\n");
}

}  // namespace

void HintStart() {
    WaitStartNs = monotonic_ns();
    HintGiven = false;
}

void HintCheck(int what) {
    if (HintGiven || monotonic_ns() - WaitStartNs < HintAfterNs) {
        return;
    }
    HintGiven = true;
    if (isatty(STDERR_FILENO)) {
        // A progress line may be showing: the hint starts on a line of its own.
        fputs("\r\033[K", stderr);
    }
    if (what == HintNoAnswer) {
        NoAnswerHint();
    } else {
        StalledHint();
    }
}
