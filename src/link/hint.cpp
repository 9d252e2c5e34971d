#include "link/hint.h"

#include <cmath>
#include <cstdio>

#include "link/port.h"
#include "link/wire_needs.h"
#include "platform/platform.h"

namespace {

uint64_t WaitStartNs = 0;
bool HintGiven = false;

// n rounded up to a multiple of 100.
long RoundUp(double n) {
    return static_cast<long>(std::ceil(n / 100)) * 100;
}

void NoAnswerHint() {
    fprintf(stderr,
            "ravlo: no answer from the GameBoy has been read back for 3 seconds.\n"
            "  Check the cable, and that the GameBoy is on and runs Rarera BASIC 1.20 or later.\n");
    uint64_t access_ns = 0;
    const uint64_t need_ns = DeviceByteGapNs(&access_ns);
    const double need_us = static_cast<double>(need_ns) / 1000;
    if (WireGapUs != 0) {
        // By the clock: the gap is what -g says.
        if (WireGapUs >= SuggestedGapUs()) {
            fprintf(stderr,
                    "  -g %u gives the GameBoy the %.0f us or so that it needs between two bytes; a GameBoy\n"
                    "  that is slower needs a larger -g. ESC ends the wait.\n",
                    WireGapUs, need_us);
        } else {
            fprintf(stderr,
                    "  If it does, -g %u may be too short a gap for it: a GameBoy needs about %.0f us\n"
                    "  between two bytes. Try -g %d. ESC ends the wait.\n",
                    WireGapUs, need_us, SuggestedGapUs());
        }
        return;
    }
    const double spin_ns = SpinNs();
    const int least = LeastWaitDelay(spin_ns, need_ns, access_ns);
    // The spin count as delay2 takes it.
    const long now = static_cast<uint16_t>(WaitDelay);
    if (now >= least) {
        fprintf(stderr,
                "  -w %d gives the GameBoy the %.0f us or so that it needs between two bytes on this PC\n"
                "  (one spin count takes %.2f ns). ESC ends the wait.\n",
                WaitDelay, need_us, spin_ns);
        return;
    }
    fprintf(stderr,
            "  If it does, this PC may clock the link too fast for it: a GameBoy needs about %.0f us\n"
            "  between two bytes, three spins of -w counts make that gap, and one count takes\n"
            "  %.2f ns here, so -w must be %ld at least. Try -w %ld, or -g %d (the gap timed by\n"
            "  the clock). ESC ends the wait.\n",
            need_us, spin_ns, RoundUp(least), SuggestedWaitDelay(least), SuggestedGapUs());
}

void StalledHint() {
    fprintf(stderr,
            "ravlo: the GameBoy has not answered for 3 seconds: the link may have slipped, or the\n"
            "  GameBoy is busy. ESC ends the wait; uploading the program back (-u) shows what arrived.\n");
    if (WireGapUs != 0) {
        fprintf(stderr, "  If slips come often, raise -g: -g %d or more.\n",
                WireGapUs >= SuggestedGapUs() ? (WireGapUs * 3 + 1) / 2 : SuggestedGapUs());
    } else {
        fprintf(stderr, "  A link timed by the clock keeps its gap on any PC: try -g %d.\n", SuggestedGapUs());
    }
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
    BeforeHint();
    if (what == HintNoAnswer) {
        NoAnswerHint();
    } else {
        StalledHint();
    }
}
