#include "actions/typing.h"

#include <cstdint>

#include "link/lock.h"

int TypeText(const char* text) {
    for (const char* p = text; *p != '\0'; p++) {
        if (SerialTransferWait(static_cast<uint8_t>(*p)) == 1) {
            return 1;
        }
    }
    return 0;
}
