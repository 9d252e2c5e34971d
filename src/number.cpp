#include "number.h"

#include <cctype>

int16_t atoi16(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (isspace(*p)) {
        p++;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    // Unsigned 16-bit arithmetic wraps, so only the low 16 bits are kept and
    // no length of digits can overflow.
    uint16_t value = 0;
    while (isdigit(*p)) {
        value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(*p - '0'));
        p++;
    }
    if (negative) {
        value = static_cast<uint16_t>(0u - value);
    }
    return static_cast<int16_t>(value);
}
