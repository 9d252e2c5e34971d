// PRINT USING: items printed in the fields of a format string.
//
// String fields: ! (the first character), \ n spaces \ (2 + n characters,
// padded with spaces), & (the whole string). Numeric fields: # a digit,
// . the point, a comma before the point (commas between every three
// digits; a digit position itself), + first or last (the sign, + or -),
// - last (a minus after a negative number, a space after others), ** first
// (leading spaces as asterisks; two more digits), $$ first (a dollar sign
// before the digits; two more positions, one for it), **$ (both; three
// more), ^^^^ last (E notation). A negative number without a sign position
// takes a digit position for its minus; a number too large for its field
// is printed whole after a %. Numbers round half up. _ prints the
// character after it as it is; any other character is printed as it is.
// The format starts again from its beginning when the items outnumber its
// fields; after the last item it is printed on up to its next field.
#include "basic/engine.h"

#include <cmath>
#include <cstdio>

#include "basic/constants.h"
#include "basic/number_format.h"

namespace gameboy::basic {

namespace {

struct NumberField {
    int before = 0;  // positions before the point, signs and dollar included
    int after = 0;   // digits after the point
    bool point = false;
    bool commas = false;
    bool asterisks = false;
    bool dollar = false;
    bool lead_plus = false;
    bool trail_plus = false;
    bool trail_minus = false;
    bool exponent = false;
};

// The digits of a whole number as text, with commas between every three
// when asked.
std::string Whole(double n, bool commas) {
    char buffer[400];
    snprintf(buffer, sizeof buffer, "%.0f", n);
    std::string digits = buffer;
    if (!commas) {
        return digits;
    }
    std::string out;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

// The E notation of a field that keeps no digit before the point once its
// sign has one (#.##^^^^, .##^^^^, #^^^^): the digits follow the point, at
// least one of them; a positive number fills a position left before the
// point with a 0, and a number that needs more positions than the field
// has is printed whole after a %.
std::string NoDigitBeforeThePoint(const NumberField& f, double x, bool negative) {
    const int after = f.after > 0 ? f.after : 1;
    const double scale = std::pow(10.0, after);
    int exponent = 0;
    double mantissa = 0;
    if (x != 0) {
        exponent = static_cast<int>(std::floor(std::log10(x))) + 1;
        mantissa = std::floor(x / std::pow(10.0, exponent) * scale + 0.5);
        if (mantissa >= scale) {
            exponent++;
            mantissa = std::floor(x / std::pow(10.0, exponent) * scale + 0.5);
        }
    }
    char text[64];
    snprintf(text, sizeof text, "%s.%0*.0fE%c%02d", negative ? "-" : "", after, mantissa, exponent < 0 ? '-' : '+',
             std::abs(exponent));
    const std::string printed = text;
    const size_t width = static_cast<size_t>(f.before + (f.point ? 1 : 0) + f.after) + 4;
    if (printed.size() > width) {
        return "%" + printed;
    }
    return std::string(width - printed.size(), '0') + printed;
}

std::string FormatNumber(const NumberField& f, double value) {
    const bool negative = value < 0;
    const double x = std::fabs(value);
    const bool sign_given = f.lead_plus || f.trail_plus || f.trail_minus;
    std::string lead_sign = f.lead_plus ? (negative ? "-" : "+") : (negative && !sign_given ? "-" : "");
    std::string trail_sign = f.trail_plus ? (negative ? "-" : "+") : (f.trail_minus ? (negative ? "-" : " ") : "");
    const double scale = std::pow(10.0, f.after);
    std::string body;
    std::string fraction;
    if (f.exponent) {
        // As many digits before the point as the field has, less one for
        // the sign when no sign position is given.
        int digits = f.before - (sign_given ? (f.lead_plus ? 1 : 0) : 1);
        digits = digits < 0 ? 0 : digits;
        if (digits == 0 && !sign_given) {
            return NoDigitBeforeThePoint(f, x, negative);
        }
        int exponent = 0;
        double mantissa = 0;
        if (x != 0) {
            exponent = static_cast<int>(std::floor(std::log10(x))) + 1 - digits;
            mantissa = std::floor(x / std::pow(10.0, exponent) * scale + 0.5);
            if (mantissa >= std::pow(10.0, digits + f.after)) {
                exponent++;
                mantissa = std::floor(x / std::pow(10.0, exponent) * scale + 0.5);
            }
        }
        const double whole = std::floor(mantissa / scale);
        const double part = mantissa - whole * scale;
        if (!sign_given && !negative) {
            lead_sign = " ";
        }
        body = lead_sign + (digits > 0 ? Whole(whole, false) : "");
        if (f.point) {
            char buffer[64];
            snprintf(buffer, sizeof buffer, "%0*.0f", f.after, part);
            fraction = std::string(".") + (f.after > 0 ? buffer : "");
        }
        char e[16];
        snprintf(e, sizeof e, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        fraction += e;
        return body + fraction + trail_sign;
    }
    const double n = std::floor(x * scale + 0.5);
    const double whole = std::floor(n / scale);
    const double part = n - whole * scale;
    std::string digits = whole == 0 && f.before > 0 ? "0" : (whole == 0 ? "" : Whole(whole, f.commas));
    if (whole == 0 && f.before > 0 && f.before - static_cast<int>(lead_sign.size()) - (f.dollar ? 1 : 0) <= 0 &&
        f.point) {
        digits.clear();  // no room for the 0 before the point
    }
    body = lead_sign + (f.dollar ? "$" : "") + digits;
    if (f.point) {
        char buffer[400];
        snprintf(buffer, sizeof buffer, "%0*.0f", f.after, part);
        fraction = std::string(".") + (f.after > 0 ? buffer : "");
    }
    if (static_cast<int>(body.size()) > f.before) {
        return "%" + body + fraction + trail_sign;
    }
    return std::string(static_cast<size_t>(f.before) - body.size(), f.asterisks ? '*' : ' ') + body + fraction +
           trail_sign;
}

// Whether a numeric field starts at format[i].
bool NumberFieldStarts(const std::string& format, size_t i) {
    const auto at = [&](size_t k) { return k < format.size() ? format[k] : '\0'; };
    const char c = at(i);
    if (c == '#' || (c == '.' && at(i + 1) == '#')) {
        return true;
    }
    if ((c == '*' && at(i + 1) == '*') || (c == '$' && at(i + 1) == '$')) {
        return true;
    }
    return c == '+' && (at(i + 1) == '#' || (at(i + 1) == '.' && at(i + 2) == '#') ||
                        (at(i + 1) == '*' && at(i + 2) == '*') || (at(i + 1) == '$' && at(i + 2) == '$'));
}

NumberField ReadNumberField(const std::string& format, size_t& i) {
    const auto at = [&](size_t k) { return k < format.size() ? format[k] : '\0'; };
    NumberField f;
    if (at(i) == '+') {
        f.lead_plus = true;
        f.before++;
        i++;
    }
    if (at(i) == '*' && at(i + 1) == '*') {
        f.asterisks = true;
        f.before += 2;
        i += 2;
        if (at(i) == '$') {
            f.dollar = true;
            f.before++;
            i++;
        }
    } else if (at(i) == '$' && at(i + 1) == '$') {
        f.dollar = true;
        f.before += 2;
        i += 2;
    }
    while (at(i) == '#' || at(i) == ',') {
        f.commas = f.commas || at(i) == ',';
        f.before++;
        i++;
    }
    if (at(i) == '.') {
        f.point = true;
        i++;
        while (at(i) == '#') {
            f.after++;
            i++;
        }
    }
    if (at(i) == '^' && at(i + 1) == '^' && at(i + 2) == '^' && at(i + 3) == '^') {
        f.exponent = true;
        i += 4;
    }
    if (!f.lead_plus && at(i) == '+') {
        f.trail_plus = true;
        i++;
    } else if (at(i) == '-') {
        f.trail_minus = true;
        i++;
    }
    return f;
}

}  // namespace

void Engine::do_print_using() {
    Value format_value;
    expression(format_value);
    if (!format_value.is_string) {
        throw Error{"TYPE MISMATCH"};
    }
    expect(';');
    const std::string format = format_value.text;
    size_t i = 0;
    bool any_field = false;
    bool line_end = true;
    // Prints the format's literal text from i up to its next field (true)
    // or its end (false).
    const auto to_next_field = [&]() {
        while (i < format.size()) {
            const char c = format[i];
            if (c == '!' || c == '&' || NumberFieldStarts(format, i)) {
                return true;
            }
            if (c == '\\') {
                size_t j = i + 1;
                while (j < format.size() && format[j] == ' ') {
                    j++;
                }
                if (j < format.size() && format[j] == '\\') {
                    return true;
                }
            }
            if (c == '_' && i + 1 < format.size()) {
                i++;
            }
            put(static_cast<uint8_t>(format[i++]));
        }
        return false;
    };
    while (!at_statement_end()) {
        Value v;
        expression(v);
        if (!to_next_field()) {
            if (!any_field) {
                throw Error{"ILLEGAL QUANTITY"};
            }
            i = 0;
            to_next_field();
        }
        any_field = true;
        const char c = format[i];
        if (c == '!' || c == '&' || c == '\\') {
            if (!v.is_string) {
                throw Error{"TYPE MISMATCH"};
            }
            if (c == '!') {
                print(v.text.substr(0, 1));
                i++;
            } else if (c == '&') {
                print(v.text);
                i++;
            } else {
                const size_t end = format.find('\\', i + 1);
                const size_t width = end - i + 1;
                std::string text = v.text.substr(0, width);
                text.resize(width, ' ');
                print(text);
                i = end + 1;
            }
        } else {
            if (v.is_string) {
                throw Error{"TYPE MISMATCH"};
            }
            print(FormatNumber(ReadNumberField(format, i), v.number));
        }
        line_end = true;
        if (*p_ == ';' || *p_ == ',') {
            p_++;
            line_end = false;
        }
    }
    if (line_end) {
        to_next_field();
        put(KeyReturn);
    }
}

}  // namespace gameboy::basic
