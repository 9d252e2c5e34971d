// Numbers as the interpreter shows them: single precision, up to seven
// significant digits, no trailing zeros, E notation outside 0.01 to
// 9999999; a leading space or minus sign (PRINT adds a space after it).
#pragma once

#include <string>
#include <string_view>

namespace gameboy::basic {

std::string format_number(double value);

// Reads a number as INPUT, READ and VAL take it: optional sign, digits,
// point, exponent; spaces before it are skipped. Returns the characters
// used (0 when there is no number) and the value.
size_t parse_number(std::string_view text, double& value);

}  // namespace gameboy::basic
