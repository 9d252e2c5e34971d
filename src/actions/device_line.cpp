#include "actions/device_line.h"

#include <cstdint>

#include "actions/typing.h"
#include "link/bridge.h"
#include "link/escape.h"
#include "link/exchange.h"
#include "link/link_codes.h"

namespace {

// Types n backspaces (at most a line's worth) as any typed key; 1 on ESC,
// the line then unknown.
int RubOut(int n) {
    if (n > RareraLineLength) {
        n = RareraLineLength;
    }
    for (int i = 0; i < n; i++) {
        if (TypeKey(KeyBackspace) == 1) {
            TypeDrop();
            LineTyped = LineUnknown;
            return 1;
        }
    }
    if (TypeFlush() == 1) {
        LineTyped = LineUnknown;
        return 1;
    }
    LineTyped = 0;
    return 0;
}

// After the ESC: true once the device has said what it still had to say
// (the acknowledgement and echo of the key the ESC interrupted) and sent
// RubOutQuietIdle idle bytes in a row, within RubOutQuietBound exchanges. A
// silent cable (FFh or 0) or lost framing never does.
bool DeviceFellQuiet() {
    int idle = 0;
    for (int i = 0; i < RubOutQuietBound && idle < RubOutQuietIdle; i++) {
        const int a = SerialTransferIdle();
        if (a > RareraIdle) {
            break;
        }
        idle = a == RareraIdle ? idle + 1 : 0;
    }
    SerialTransferIdleEnd();
    return idle >= RubOutQuietIdle;
}

constexpr int GaveUp = 2;

// Sends one backspace and waits at most RubOutAckBound exchanges for its
// acknowledgement (the answer in its own exchange counts). 0 when it came,
// 1 on ESC, GaveUp when it did not come or the framing was lost.
int BackspaceWithin() {
    uint8_t out = KeyBackspace;
    for (int i = 0; i < RubOutAckBound; i++) {
        const int a = SerialTransferDelay(true, out);
        out = RareraIdle;
        if (a == RareraAck) {
            return 0;
        }
        if (a > RareraIdle) {
            return GaveUp;
        }
        if (EscapePressed()) {
            return 1;
        }
    }
    return GaveUp;
}

// Over the board: n backspaces, each waited for as the board waits for a
// key (RubOutAckBound exchanges); a command that gets none of them taken,
// or hears lost framing, gives up.
int BackspacesOverTheBoard(int n) {
    uint8_t keys[BridgeTypeMax];
    for (uint8_t& key : keys) {
        key = KeyBackspace;
    }
    while (n > 0) {
        int acked = 0;
        int length = 0;
        uint8_t heard[BridgeHeardMax];
        if (BridgeType(keys, n < BridgeTypeMax ? n : BridgeTypeMax, &acked, heard, &length) == 1) {
            return 1;
        }
        bool lost = false;
        for (int i = 0; i < length; i++) {
            lost = lost || heard[i] > RareraIdle;
        }
        if (acked == 0 || lost) {
            BridgeTypeGiveUp();
            return GaveUp;
        }
        n -= acked;
    }
    return 0;
}

// The rub-out after an ESC: n backspaces (at most a line's worth), none of
// which waits long. 0 when all were taken, 1 on ESC, GaveUp otherwise.
int RubOutWithin(int n) {
    if (n > RareraLineLength) {
        n = RareraLineLength;
    }
    if (BridgeInUse) {
        return BackspacesOverTheBoard(n);
    }
    for (int i = 0; i < n; i++) {
        const int result = BackspaceWithin();
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

}  // namespace

int EmptyDeviceLine() {
    if (LineTyped == 0) {
        return 0;
    }
    if (LineTyped != LineUnknown) {
        return RubOut(LineTyped);
    }
    if (TypeKey(KeyBackspace) == 1 || TypeFlush() == 1) {
        TypeDrop();
        return 1;
    }
    // A relock meanwhile has rubbed the line out itself.
    if (LineTyped == 0 || KeyAnswered == 0) {
        LineTyped = 0;
        return 0;
    }
    return RubOut(RareraLineLength);
}

int RubOutLeftLine() {
    TypeDrop();
    if (LineTyped <= 0) {
        return 0;
    }
    // The ESC may have come because the device stopped answering (a pulled
    // cable): no wait here may then go on for long. A line that could not
    // be rubbed out is left for the next action to empty.
    const int result = DeviceFellQuiet() ? RubOutWithin(LineTyped) : GaveUp;
    LineTyped = result == 0 ? 0 : LineUnknown;
    return result == 1 ? 1 : 0;
}
