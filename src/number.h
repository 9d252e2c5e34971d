#pragma once

#include <cstdint>

// The number at the start of text as the command line reads it: leading
// white space skipped, an optional sign, the decimal digits; the value's low
// 16 bits as a signed number, whatever the count of digits. 0 for text that
// does not begin with a number.
int16_t atoi16(const char* text);
