// Numbers as the interpreter keeps and shows them, in the three types of
// Microsoft's BASIC: integers (-32768 to 32767, names ending in %),
// single precision (the default: 24-bit mantissa, seven digits shown) and
// double precision (names ending in #, constants with a D exponent, a #
// or more than seven digits; sixteen digits shown).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gameboy::basic {

enum class NumberType : uint8_t { Integer, Single, Double };

// The value as a single-precision number holds it (round to nearest).
inline double to_single(double value) {
    return static_cast<double>(static_cast<float>(value));
}
// The value in the given type; integers are rounded to nearest, halves away
// from zero (the caller checks their range).
double to_type(double value, NumberType type);
// Rounds to the nearest whole number, halves away from zero.
double round_half_away(double value);

// As PRINT and STR$ show the number: a leading space or minus sign, the
// digits without trailing zeros; fixed point when it takes no more digits
// than the type shows (7 or 16), E (D for double) notation otherwise.
// PRINT adds a space after it.
std::string format_number(double value, NumberType type = NumberType::Single);

// Reads a number as INPUT, READ and VAL take it: optional sign, digits,
// point, exponent (E or D); spaces before it are skipped. Returns the
// characters used (0 when there is no number), the value and the type a
// constant written so has.
size_t parse_number(std::string_view text, double& value, NumberType* type = nullptr);

}  // namespace gameboy::basic
