#include "actions/typing.h"

#include <cstdint>

#include "actions/answers.h"
#include "link/lock.h"

int TypeKey(uint8_t c) {
    const int abandoned = SerialTransferWait(c);
    AnswerHeard(c);
    return abandoned;
}

int TypeText(const char* text) {
    for (const char* p = text; *p != '\0'; p++) {
        if (TypeKey(static_cast<uint8_t>(*p)) == 1) {
            return 1;
        }
    }
    return 0;
}
