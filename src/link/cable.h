// What a cable between the PC and the GameBoy's link port does for the link
// and the actions above it. Two cables stand behind it: the parallel port,
// clocked by the PC itself (parallel_cable.h), and the bridge board on a USB
// serial line, which clocks the wire by itself (bridge.h). The one in use is
// chosen once, at start (cable_in_use.h).
#pragma once

#include <cstdint>

#include "link/port.h"

struct Cable {
    // Before each action: the cable's lines in their starting state.
    void (*start)();

    // One byte each way; while lock is false, one extra clock pulse goes
    // ahead of it. Returns the byte received, 0 to 255.
    int (*exchange)(BOOLEAN lock, uint8_t out);

    // Listening: the answer to the next exchange of idle bytes, in step,
    // among which the keys handed over to type go down. Over a cable that
    // clocks the wire by itself, the exchanges run ahead of the caller; an
    // answer that the cable lost on its own way (not the GameBoy's) comes as
    // CableLostAnswer, which any caller takes as lost framing.
    int (*listen)();

    // Hands a key over to go down while listening: its n codes (1 or 2) in
    // exchanges in a row, then idle bytes until its acknowledgement comes
    // back (the answer to its own exchange counts) or, with an ack_bound
    // other than 0, until that many exchanges have passed without one; then
    // the next key. The rule, with the attention byte's (terminal mode's
    // "@"), is bridge_key_wait in bridge/protocol.h: the bridge board paces
    // its keys by it, the parallel cable too. False when the cable holds all the
    // keys it can: listen, then hand it over again.
    bool (*type)(const uint8_t* codes, int n, int ack_bound);

    // Ends listening: what was exchanged ahead and not taken is dropped, and
    // so are the keys handed over and not yet sent.
    void (*listen_end)();

    // Before a lock: a gap since the last byte, so that the search's first
    // extra pulse does not fall inside the device's re-arm.
    void (*rest)();

    // How many keys it takes ahead of their acknowledgements: 1 when each
    // is acknowledged before the next is handed over.
    int keys_ahead;

    // While on (terminal mode), a cable that can be pulled out (a USB board)
    // is waited for when it goes, and taken up again when it comes back:
    // what was under way then is lost, as lost framing loses it (listening
    // gives CableLostAnswer). gone() is true once ESC ended such a wait: every
    // call then does nothing.
    void (*hold_on)(bool on);
    bool (*gone)();
};

constexpr int CableLostAnswer = 0xFF;
