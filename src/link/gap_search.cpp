#include "link/gap_search.h"

#include <cstdio>

#include "link/cable_in_use.h"
#include "link/escape.h"
#include "link/link_codes.h"
#include "link/port.h"
#include "link/wire_needs.h"

bool GapSearchPending = false;

namespace {

// Exchanges idle bytes at the gap now set; 0 when every answer was the
// device's idle byte, 1 on ESC, 2 at the first other answer. Listened to,
// so that over a bridge board they go one right after the other as the gap
// asks: one a USB round trip would give the GameBoy all the time it needs.
int Trial() {
    int result = 0;
    for (int i = 0; i < GapTrialExchanges && result == 0; i++) {
        const int a = CableListen();
        if (EscapePressed()) {
            result = 1;
        } else if (a != RareraIdle) {
            result = 2;
        }
    }
    CableListenEnd();
    return result;
}

// The next gap to try below held_us: a quarter less while the gap is long,
// an eighth less from 128 us down, one microsecond at the least, so that
// the first gap that fails is close to the least that holds and loses as
// few pulses as it can.
uint16_t Shorter(uint16_t held_us) {
    const uint16_t part = held_us > 128 ? held_us / 4 : held_us / 8;
    return static_cast<uint16_t>(held_us - (part > 1 ? part : 1));
}

}  // namespace

int GapSearch() {
    if (!GapSearchPending) {
        return 0;
    }
    GapSearchPending = false;
    uint16_t held = WireGapUs;
    int result = 0;
    while (held > 1) {
        WireGapUs = Shorter(held);
        result = Trial();
        if (result != 0) {
            break;
        }
        held = WireGapUs;
    }
    if (result == 1) {
        // Abandoned: the next lock searches again.
        WireGapUs = GapSearchStartUs;
        GapSearchPending = true;
        return 1;
    }
    const int chosen = GapWithMarginUs(1000u * held);
    WireGapUs = static_cast<uint16_t>(chosen);
    fprintf(stderr, "ravlo: -g auto: the GameBoy took a gap of %u us; going on at -g %d.\n", held, chosen);
    // A pulse was lost: the framing is to be found again at the gap chosen.
    return result == 2 ? GapSearchLost : 0;
}
