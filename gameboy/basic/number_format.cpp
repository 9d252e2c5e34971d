/*
 * Turns numbers into the text BASIC shows, and typed text back into numbers. For output, whole
 * values are written directly, while the rest are reduced to significant digits and a decimal
 * exponent, from which the point is placed or the exponent form chosen. For input, the longest
 * numeric beginning of the text is gathered for strtod, and its spelling decides the type. No
 * state is kept between calls.
 */
#include "basic/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace gameboy::basic {

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
double round_half_away(double value) {
    return std::round(value);
}

// Rounds but does not test the range: 40000.4 as an Integer comes back as 40000.
double to_type(double value, NumberType type) {
    switch (type) {
        case NumberType::Integer:
            return round_half_away(value);
        case NumberType::Single:
            return to_single(value);
        default:
            return value;
    }
}

namespace {

// The significant digits (no trailing zeros) and the decimal exponent of
// the first one. A single-precision number is scaled to seven whole digits
// by a single-precision product and rounded half up, as the BASIC that
// the classic listings ran on does; so its last digit can differ from the
// exact decimal (1/3 shows as .3333334). A double is rounded exactly.
void Digits(double x, NumberType type, std::string& digits, int& exponent) {
    char buffer[40];
    if (type == NumberType::Double) {
        // Gives one digit, a point, fifteen digits, then e and the signed exponent, so the
        // exponent starts at index 18. x must be positive, or a sign would shift everything.
        snprintf(buffer, sizeof buffer, "%.15e", x);
        digits.assign(1, buffer[0]);
        digits.append(buffer + 2, 15);
        exponent = atoi(buffer + 18);
    } else {
        // Only a first guess, which may be one off near a power of ten; the loop corrects it until
        // scaled has seven digits. For 12.5 the exponent is 1 and scaled is 1250000, leaving the
        // digits 125.
        exponent = static_cast<int>(std::floor(std::log10(x)));
        double scaled = 0;
        for (int tries = 0; tries < 3; tries++) {
            scaled = std::floor(to_single(x * std::pow(10.0, 6 - exponent)) + 0.5);
            if (scaled >= 10000000) {
                exponent++;
            } else if (scaled < 1000000) {
                exponent--;
            } else {
                break;
            }
        }
        if (scaled >= 10000000) {
            scaled = 1000000;  // 9999999.5 rounded up: one more digit
        }
        snprintf(buffer, sizeof buffer, "%07.0f", scaled);
        digits = buffer;
    }
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
}

}  // namespace

// A number that is not negative gets a space where the sign would be. Zero returns early, as it
// has no logarithm for Digits.
std::string format_number(double value, NumberType type) {
    std::string out = value < 0 ? "-" : " ";
    if (value == 0) {
        return " 0";
    }
    const double x = std::fabs(value);
    if (type == NumberType::Integer || (x == std::floor(x) && x < 1000000)) {
        // Whole numbers below a million, the common case, directly.
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long>(x)).ptr;
        return out.append(buffer, end);
    }
    std::string digits;
    int exponent = 0;
    Digits(x, type, digits, exponent);
    const int shown = type == NumberType::Double ? 16 : 7;
    const int count = static_cast<int>(digits.size());
    if (exponent >= 0 && exponent < shown) {
        const size_t whole = static_cast<size_t>(exponent) + 1;
        // Zeros fill up to the point: 1200000 has digits 12 and exponent 6, so five are added.
        if (digits.size() <= whole) {
            return out + digits + std::string(whole - digits.size(), '0');
        }
        out += digits.substr(0, whole);
        out += '.';
        return out + digits.substr(whole);
    }
    // Small numbers stay in plain form if the zeros and digits fit: .05 needs two places, but
    // .01234567 needs eight and becomes 1.234567E-02.
    if (exponent < 0 && -exponent - 1 + count <= shown) {
        out += '.';
        out.append(static_cast<size_t>(-exponent - 1), '0');
        return out + digits;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out.append(digits, 1, std::string::npos);
    }
    char e[16];
    snprintf(e, sizeof e, "%c%c%02d", type == NumberType::Double ? 'D' : 'E', exponent < 0 ? '-' : '+',
             std::abs(exponent));
    return out + e;
}

// Returns how many characters were used, leading spaces included, so a caller can tell whether
// anything is left over. Without a digit it returns 0 and leaves value and type untouched.
size_t parse_number(std::string_view text, double& value, NumberType* type) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        i++;
    }
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        number.push_back(text[i++]);
    }
    bool any = false;
    bool point = false;
    int significant = 0;  // digits from the first non-zero one
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Leading zeros do not count but later ones do: 0.00120 has three significant digits.
        significant += significant > 0 || text[i] != '0' ? 1 : 0;
        number.push_back(text[i++]);
        any = true;
    }
    if (i < text.size() && text[i] == '.') {
        point = true;
        number.push_back(text[i++]);
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            significant += significant > 0 || text[i] != '0' ? 1 : 0;
            number.push_back(text[i++]);
            any = true;
        }
    }
    if (!any) {
        return 0;
    }
    bool exponent_given = false;
    bool double_exponent = false;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        // Looks ahead with j, and i moves only once a digit is found: 5E is read as 5, with the E
        // left unused.
        size_t j = i + 1;
        // A D is passed on as e, the form strtod knows.
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            exponent.push_back(text[j++]);
        }
        bool digits = false;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
            exponent.push_back(text[j++]);
            digits = true;
        }
        if (digits) {
            double_exponent = text[i] == 'D' || text[i] == 'd';
            exponent_given = true;
            number += exponent;
            i = j;
        }
    }
    value = strtod(number.c_str(), nullptr);
    if (type != nullptr) {
        // A D exponent or more than seven significant digits makes a Double. Otherwise 12345 is an
        // Integer, while 40000, 5. and 1E2 are Single.
        if (double_exponent || significant > 7) {
            *type = NumberType::Double;
        } else if (!point && !exponent_given && std::fabs(value) <= 32767) {
            *type = NumberType::Integer;
        } else {
            *type = NumberType::Single;
        }
    }
    return i;
}

}  // namespace gameboy::basic
