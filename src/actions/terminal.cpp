#include <cstdio>

#include "actions/actions.h"
#include "actions/messages.h"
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
void TerminalMode() {
    QueueHead = 0;
    QueueCount = 0;  // keys read before an ESC that ended terminal mode are not typed
    fputs(PressEscapeLine, stdout);
    for (;;) {
        fputs(ContactingLine, stdout);
        if (SerialLock() == 1) {
            return;
        }
        printf("Terminal mode.\n");

        for (;;) {
            const int a = CableListen();
            if (a != RareraIdle && a >= 8) {
                if (a == RareraLineEnd) {
                    printf("\n");
                } else {
                    printf("%c", a);
                }
            }
            if (a > RareraIdle || ShiftedIdleSeen(a)) {
                break;
            }
            if (ReadKeys()) {
                CableListenEnd();
                return;
            }
            while (QueueCount > 0) {
                uint8_t codes[2] = {Queue[QueueHead], 0};
                int n = 1;
                if (codes[0] == ExtendedKey) {
                    // The keyboard gives both codes at once.
                    if (QueueCount == 1 && ReadKeys()) {
                        CableListenEnd();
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
