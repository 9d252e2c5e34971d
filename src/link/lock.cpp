#include "link/lock.h"

#include "link/cable_in_use.h"
#include "link/gap_search.h"
#include "link/hint.h"
#include "platform/platform.h"

namespace {

int ShiftedValue = 0;  // the shifted idle byte of the run, or 0
int ShiftedCount = 0;  // how many in a row

}  // namespace

// The idle byte moved one to seven bits along: a single bit below it.
bool IsShiftedIdle(int received) {
    return received > 0 && received < RareraIdle && (received & (received - 1)) == 0;
}

bool ShiftedIdleSeen(int received) {
    if (!IsShiftedIdle(received)) {
        ShiftedValue = 0;
        ShiftedCount = 0;
        return false;
    }
    if (received != ShiftedValue) {
        ShiftedValue = received;
        ShiftedCount = 0;
    }
    ShiftedCount++;
    return ShiftedCount >= ShiftedIdleRun;
}

void ShiftedIdleReset() {
    ShiftedValue = 0;
    ShiftedCount = 0;
}

void StallStart(StallWatch* watch) {
    watch->quiet_since = monotonic_ns();
    watch->idle_run = 0;
    watch->restart_clock = false;
}

// What a busy device's missed pulses leave on the line, besides idle: 00h
// while it held its last bit through a byte's pulses, and the idle byte
// moved a few bits along when it took the pulses again in the middle of one.
// It comes every few thousand bytes while such a device waits, and says
// nothing of what the wait waits for.
bool LeftByMissedPulses(int received) {
    return received == 0 || IsShiftedIdle(received);
}

bool StallSeen(StallWatch* watch, int received) {
    if (received != RareraIdle && !LeftByMissedPulses(received)) {
        watch->idle_run = 0;
        watch->restart_clock = true;
        return false;
    }
    if (++watch->idle_run % StalledCheckEvery != 0) {
        return false;
    }
    const uint64_t now = monotonic_ns();
    if (watch->restart_clock) {
        watch->quiet_since = now;
        watch->restart_clock = false;
        return false;
    }
    return now - watch->quiet_since >= StalledNs;
}

int SerialTransferWait(uint8_t out) {
    int a = -2;
    HintStart();
    StallWatch stall;
    StallStart(&stall);
    // Sent once, then idle: the cable listens, so that over a bridge board
    // the wait is the board's and not a USB round trip an exchange.
    CableType(&out, 1, 0);
    while (a != RareraAck) {
        a = CableListen();
        if (StallSeen(&stall, a)) {
            return WaitLost;
        }
        // The device answers a typed character with its echo, text and 0x01,
        // never a byte above 0x80.
        if (a > RareraIdle || ShiftedIdleSeen(a)) {
            return WaitLost;
        }
        if (EscapePressed()) {
            return 1;
        }
        HintCheck(HintStalled);
    }
    return 0;
}

int WaitCR() {
    int a = 0;
    HintStart();
    StallWatch stall;
    StallStart(&stall);
    while (a != RareraLineEnd) {
        a = CableListen();
        if (StallSeen(&stall, a)) {
            return WaitLost;
        }
        // What comes before the line end is the echo of a command line: text,
        // never a byte above 0x80.
        if (a > RareraIdle || ShiftedIdleSeen(a)) {
            return WaitLost;
        }
        if (EscapePressed()) {
            return 1;
        }
        HintCheck(HintStalled);
    }
    return 0;
}

int WaitQuiet() {
    int idle = 0;
    for (long n = 0; n < QuietLimit && idle < QuietRun; n++) {
        const int a = CableListen();
        idle = a == RareraIdle ? idle + 1 : 0;
        if (ShiftedIdleSeen(a)) {
            return WaitLost;
        }
        if (EscapePressed()) {
            return 1;
        }
    }
    return 0;
}

int WaitReady(BOOLEAN lock, int c) {
    int a = 0;
    HintStart();
    while (c != KeyEscape && a != RareraAck) {
        c = RareraIdle;
        // In step, the cable listens: what comes after the attention's
        // acknowledgement is the ready's.
        a = lock ? CableListen() : CableExchange(lock, RareraIdle);
        if (lock && ShiftedIdleSeen(a)) {
            return ReadyLost;
        }
        if (kbhit()) {
            c = getch() & 0xFF;
        }
        if (ending_signal_came()) {
            c = KeyEscape;  // a held ending signal leaves the wait as ESC does
        }
        HintCheck(HintStalled);
    }
    return c;
}

namespace {

// One try: the framing, the attention and ready. WaitLost when the framing
// was lost again before ready.
int SerialLockOnce() {
    BOOLEAN lock = false;
    int cnt = 0;
    HintStart();
    CableRest();
    while (cnt < 5) {
        const int a = CableExchange(lock, RareraIdle);
        if (a == RareraIdle) {
            lock = true;
            cnt = cnt + 1;
        } else {
            lock = false;
            cnt = 0;
        }
        // A cable gone for good (ESC ended the wait for it) abandons too.
        if (EscapePressed() || CableGone()) {
            return 1;
        }
        HintCheck(HintNoAnswer);
    }
    ShiftedIdleReset();
    const int attention = SerialTransferWait(RareraAttention);
    if (attention != WaitDone) {
        return attention;
    }
    const int ready = WaitReady(true, RareraAttention);
    if (ready == ReadyLost) {
        return WaitLost;
    }
    if (ready == KeyEscape) {
        return 1;
    }
    ShiftedIdleReset();
    // A gap that lost a pulse: locked again, at the gap chosen.
    return GapSearch() == GapSearchLost ? WaitLost : 0;
}

}  // namespace

int SerialLock() {
    for (;;) {
        const int locked = SerialLockOnce();
        if (locked != WaitLost) {
            return locked;
        }
    }
}
