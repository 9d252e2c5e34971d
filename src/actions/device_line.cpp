#include "actions/device_line.h"

#include "actions/typing.h"
#include "link/bridge.h"
#include "link/link_codes.h"

namespace {

// Exchanges a device that still answers needs to come back to idle after
// the key an ESC interrupted: its echo, the acknowledgement, a line of
// answer. A silent cable reads FFh or 0, never idle.
constexpr int IdleBound = BridgeBlockMax;

// True when the device answers idle within IdleBound exchanges: it is
// there, in step, and will acknowledge what is typed next.
bool DeviceAnswersIdle() {
    bool idle = false;
    for (int i = 0; i < IdleBound && !idle; i++) {
        idle = SerialTransferIdle() == RareraIdle;
    }
    SerialTransferIdleEnd();
    return idle;
}

// Types n backspaces (at most a line's worth); 1 on ESC, the line then
// unknown.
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
    // cable): backspaces would then wait for ever. Such a line is left for
    // the next action to empty.
    if (!DeviceAnswersIdle()) {
        LineTyped = LineUnknown;
        return 0;
    }
    return RubOut(LineTyped);
}
