#include "gameboy/basic/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace gameboy::basic {

std::string format_number(double value) {
    std::string out = value < 0 ? "-" : " ";
    if (value == 0) {
        return " 0";
    }
    if (value == std::floor(value) && std::fabs(value) < 9999999.5) {
        // Whole numbers of up to seven digits, the common case, directly.
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<long>(std::fabs(value))).ptr;
        return out.append(digits, end);
    }
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%.6e", std::fabs(value));
    // buffer: d.dddddde[+-]xx
    std::string digits;
    digits.push_back(buffer[0]);
    digits.append(buffer + 2, 6);
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    const int exponent = atoi(buffer + 9);
    if (exponent >= 7 || exponent < -2) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            // Appended piece by piece: "." + a string makes GCC 12 warn of
            // an overlapping copy (-Wrestrict) at -O2 that cannot happen.
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        char e[16];
        snprintf(e, sizeof e, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out + e;
    }
    if (exponent < 0) {
        return out + "." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole) {
        return out + digits + std::string(whole - digits.size(), '0');
    }
    return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

size_t parse_number(std::string_view text, double& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        i++;
    }
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        number.push_back(text[i++]);
    }
    bool any = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        number.push_back(text[i++]);
        any = true;
    }
    if (i < text.size() && text[i] == '.') {
        number.push_back(text[i++]);
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            number.push_back(text[i++]);
            any = true;
        }
    }
    if (!any) {
        return 0;
    }
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        size_t j = i + 1;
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
            number += exponent;
            i = j;
        }
    }
    value = strtod(number.c_str(), nullptr);
    return i;
}

}  // namespace gameboy::basic
