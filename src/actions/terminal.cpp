#include <cstdio>

#include "actions/actions.h"
#include "link/exchange.h"
#include "link/lock.h"
#include "platform/platform.h"

void TerminalMode() {
    printf("Press ESC to exit.\n");
    for (;;) {
        printf("Trying to contact GameBoy....\n");
        if (SerialLock() == 1) {
            return;
        }
        printf("Terminal mode.\n");

        BOOLEAN lock = true;
        int c = RareraIdle;
        while (lock) {
            const int a = SerialTransferDelay(true, static_cast<uint8_t>(c));
            c = RareraIdle;
            if (a != RareraIdle && a >= 8) {
                if (a == 13) {
                    printf("\n");
                } else {
                    printf("%c", a);
                }
            }
            if (kbhit()) {
                c = getch() & 0xFF;
                if (c == KeyEscape) {
                    return;
                }
            }
            if (a > RareraIdle) {
                lock = false;
            }
        }
        printf("\nSerial lock lost.\n");
    }
}
