#include "actions/device_line.h"

#include <cstdint>

#include "actions/typing.h"
#include "link/cable_in_use.h"
#include "link/escape.h"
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
        const int a = CableListen();
        if (a > RareraIdle) {
            break;
        }
        idle = a == RareraIdle ? idle + 1 : 0;
    }
    return idle >= RubOutQuietIdle;
}

constexpr int GaveUp = 2;

// Hands one backspace over and listens at most RubOutAckBound exchanges for
// its acknowledgement (the answer in its own exchange counts), which the
// cable also waits for no longer. 0 when it came, 1 on ESC, GaveUp when it
// did not come or the framing was lost.
int BackspaceWithin() {
    const uint8_t backspace = KeyBackspace;
    if (!CableType(&backspace, 1, RubOutAckBound)) {
        return GaveUp;
    }
    for (int i = 0; i < RubOutAckBound; i++) {
        const int a = CableListen();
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

// The rub-out after an ESC: n backspaces (at most a line's worth), none of
// which waits long. 0 when all were taken, 1 on ESC, GaveUp otherwise.
int RubOutWithin(int n) {
    if (n > RareraLineLength) {
        n = RareraLineLength;
    }
    int result = 0;
    for (int i = 0; i < n && result == 0; i++) {
        result = BackspaceWithin();
    }
    CableListenEnd();
    return result;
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
    const bool quiet = DeviceFellQuiet();
    const int result = quiet ? RubOutWithin(LineTyped) : GaveUp;
    CableListenEnd();
    LineTyped = result == 0 ? 0 : LineUnknown;
    return result == 1 ? 1 : 0;
}
