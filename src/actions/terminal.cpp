#include <cstdio>

#include "actions/actions.h"
#include "actions/messages.h"
#include "actions/typing.h"
#include "link/cable_in_use.h"
#include "link/lock.h"
#include "platform/platform.h"

namespace {

constexpr int ExtendedKey = 0;  // the first code of an extended key

// Keys read while one waits for its acknowledgement, in order: a paste of a
// screenful and more. When it is full the keyboard is left unread, and
// what follows waits in the terminal's own input queue.
constexpr int QueueSize = 4096;
uint8_t Queue[QueueSize];
int QueueHead = 0;
int QueueCount = 0;

// Reads the waiting keys into the queue while it has room. True when one is
// ESC: terminal mode ends at once, the keys before it untyped.
bool ReadKeys() {
    while (QueueCount < QueueSize && kbhit()) {
        const int key = getch() & 0xFF;
        if (key == KeyEscape) {
            return true;
        }
        Queue[(QueueHead + QueueCount) % QueueSize] = static_cast<uint8_t>(key);
        QueueCount++;
    }
    return false;
}

int NextKey() {
    const int key = Queue[QueueHead];
    QueueHead = (QueueHead + 1) % QueueSize;
    QueueCount--;
    return key;
}

// A run of one shifted idle byte that would show ("@", space, Ctrl-P,
// backspace) is held back until another byte ends it: the idle byte read one
// to four bits off shows as such a run, and the run is taken as lost framing
// once it is ShiftedIdleRun long. So a slip shows nothing of it, and a
// program's own run of "@" shows whole as soon as it ends.
uint8_t HeldRun[ShiftedIdleRun];
int HeldByte = 0;  // the byte held back, or 0
int HeldCount = 0;

// Shows the run held back, if any.
void ShowHeld() {
    if (HeldCount > 0) {
        fwrite(HeldRun, 1, static_cast<size_t>(HeldCount), stdout);
    }
    HeldCount = 0;
}

// Lets the run held back go unshown: the framing was lost, or terminal mode
// ends.
void DropHeld() {
    HeldCount = 0;
}

// Takes a received byte; true when it is held back. A run of another byte
// held before it is shown first.
bool HeldBack(int a) {
    if (!IsShiftedIdle(a) || a < 8) {
        return false;
    }
    if (HeldCount > 0 && a != HeldByte) {
        ShowHeld();
    }
    HeldByte = a;
    if (HeldCount < ShiftedIdleRun) {
        HeldRun[HeldCount++] = static_cast<uint8_t>(a);
    }
    return true;
}

}  // namespace

// Each key is handed over to the cable, which sends it once and then idle
// bytes until the device's 0x01 for it, as a typed character waits for its
// acknowledgement; the device's output is shown meanwhile; a device that does
// not answer gets the next key after TerminalAckBound exchanges, so the
// keyboard never stops. Keys typed meanwhile wait in the queue, and beyond it
// in the terminal's input queue, so a paste of any length goes out whole; ESC
// ends terminal mode as soon as it is read. An extended key is sent as its
// two codes in two exchanges in a row, then acknowledged once. Over the
// parallel port each exchange is one pass of the loop; a bridge board
// listens by itself and takes keys ahead of their acknowledgements.
//
// A typed "@" is the attention byte, and the interpreter may take it so (as
// the very first key after a lock, or after a key a PC in step never sends):
// it then answers 0x01, takes no key until it is ready, and says so with a
// second 0x01. So the cable lets an "@" whose 0x01 comes before its echo
// wait for that second one as well (for at most TerminalAckBound exchanges
// more) before the next key goes: only the "@" is lost. An "@" taken as a
// key is echoed before its acknowledgement, and the next key follows at
// once.
void TerminalMode() {
    QueueHead = 0;
    QueueCount = 0;  // keys read before an ESC that ended terminal mode are not typed
    // The line is the user's from here: what is left on it when terminal
    // mode ends is not known.
    LineTyped = LineUnknown;
    fputs(PressEscapeLine, stdout);
    // A bridge board pulled out is waited for, and the session goes on
    // when it is back.
    CableHoldOn(true);
    for (;;) {
        fputs(ContactingLine, stdout);
        if (SerialLock() == 1) {
            CableHoldOn(false);
            return;
        }
        printf("Terminal mode.\n");

        for (;;) {
            const int a = CableListen();
            if (CableGone()) {
                DropHeld();
                CableHoldOn(false);
                return;
            }
            if (a > RareraIdle || ShiftedIdleSeen(a)) {
                // A run held back before it was the slip's too.
                DropHeld();
                if (a > RareraIdle) {
                    printf("%c", a);
                }
                break;
            }
            if (!HeldBack(a)) {
                ShowHeld();
                if (a != RareraIdle && a >= 8) {
                    if (a == RareraLineEnd) {
                        printf("\n");
                    } else {
                        printf("%c", a);
                    }
                }
            }
            if (ReadKeys()) {
                DropHeld();
                CableListenEnd();
                CableHoldOn(false);
                return;
            }
            while (QueueCount > 0) {
                uint8_t codes[2] = {Queue[QueueHead], 0};
                int n = 1;
                if (codes[0] == ExtendedKey) {
                    // The keyboard gives both codes at once.
                    if (QueueCount == 1 && ReadKeys()) {
                        DropHeld();
                        CableListenEnd();
                        CableHoldOn(false);
                        return;
                    }
                    if (QueueCount > 1) {
                        codes[1] = Queue[(QueueHead + 1) % QueueSize];
                        n = 2;
                    }
                }
                if (!CableType(codes, n, TerminalAckBound)) {
                    break;
                }
                for (int i = 0; i < n; i++) {
                    NextKey();
                }
            }
        }
        CableListenEnd();
        fputs(LockLostLine, stdout);
    }
}
