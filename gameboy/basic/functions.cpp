// The built-in functions, and RND.
#include "basic/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "basic/constants.h"
#include "basic/number_format.h"

namespace gameboy::basic {

void Engine::function(uint8_t token, Value& v) {
    // A whole-number argument (rounded to nearest) from low to high.
    const auto WholeArgument = [](double x, int low, int high) {
        x = round_half_away(x);
        if (x < low || x > high) {
            throw Error{"ILLEGAL QUANTITY"};
        }
        return static_cast<int>(x);
    };
    if (token == TokRnd && *p_ != '(') {
        v.is_string = false;
        v.type = NumberType::Single;
        v.number = random();
        return;
    }
    expect('(');
    Value args[3];
    int count = 0;
    for (;;) {
        expression(args[count++]);
        if (*p_ != ',' || count == 3) {
            break;
        }
        p_++;
    }
    expect(')');
    // How many arguments each takes, and which are strings (bit i for
    // argument i); INSTR's first is a number when there are three.
    int low = 1;
    int high = 1;
    unsigned strings = 0;
    switch (token) {
        case TokLen:
        case TokVal:
        case TokAsc:
            strings = 1;
            break;
        case TokLeft:
        case TokRight:
            low = high = 2;
            strings = 1;
            break;
        case TokMid:
            low = 2;
            high = 3;
            strings = 1;
            break;
        case TokInstr:
            low = 2;
            high = 3;
            strings = count == 3 ? 6 : 3;
            break;
        case TokString_:
            low = high = 2;
            strings = args[1].is_string ? 2 : 0;
            break;
        default:
            break;
    }
    if (count < low || count > high) {
        throw Error{"SYNTAX"};
    }
    for (int i = 0; i < count; i++) {
        if (args[i].is_string != (((strings >> i) & 1) != 0)) {
            throw Error{"TYPE MISMATCH"};
        }
    }
    const Value& a = args[0];
    const double x = a.number;
    v.is_string = false;
    v.text.clear();
    v.type = NumberType::Single;
    switch (token) {
        case TokSgn:
            v.number = x > 0 ? 1 : (x < 0 ? -1 : 0);
            v.type = NumberType::Integer;
            return;
        case TokInt:
        case TokFix:
        case TokAbs:
            v.number = token == TokInt ? std::floor(x) : (token == TokFix ? std::trunc(x) : std::fabs(x));
            v.type = a.type;
            if (v.type == NumberType::Integer && v.number > 32767) {
                v.type = NumberType::Single;
            }
            return;
        case TokSqr:
            if (x < 0) {
                throw Error{"ILLEGAL QUANTITY"};
            }
            v.number = to_single(std::sqrt(x));
            return;
        case TokRnd:
            if (x < 0) {
                restart_random(x);
            }
            v.number = x == 0 ? random_ / 16777216.0 : random();
            return;
        case TokLog:
            if (x <= 0) {
                throw Error{"ILLEGAL QUANTITY"};
            }
            v.number = to_single(std::log(x));
            return;
        case TokExp:
            v.number = checked(std::exp(x));
            return;
        case TokCos:
            v.number = to_single(std::cos(x));
            return;
        case TokSin:
            v.number = to_single(std::sin(x));
            return;
        case TokTan:
            v.number = checked(std::tan(x));
            return;
        case TokAtn:
            v.number = to_single(std::atan(x));
            return;
        case TokLen:
            v.number = static_cast<double>(a.text.size());
            v.type = NumberType::Integer;
            return;
        case TokVal: {
            double number = 0;
            parse_number(a.text, number, &v.type);
            if (v.type == NumberType::Integer) {
                v.type = NumberType::Single;
            }
            v.number = checked(number, v.type);
            return;
        }
        case TokAsc:
            if (a.text.empty()) {
                throw Error{"ILLEGAL QUANTITY"};
            }
            v.number = static_cast<unsigned char>(a.text[0]);
            v.type = NumberType::Integer;
            return;
        case TokInstr: {
            // INSTR([start,] text, sought): where sought first begins in
            // text from start on (1 for the first character), 0 if nowhere.
            const int start = count == 3 ? WholeArgument(x, 1, 255) : 1;
            const std::string& text = args[count - 2].text;
            const std::string& sought = args[count - 1].text;
            size_t found = std::string::npos;
            if (static_cast<size_t>(start) <= text.size()) {
                found = text.find(sought, static_cast<size_t>(start - 1));
            }
            v.number = found == std::string::npos ? 0 : static_cast<double>(found + 1);
            v.type = NumberType::Integer;
            return;
        }
        case TokStr:
            v.is_string = true;
            v.text = format_number(x, a.type);
            return;
        case TokChr:
            v.is_string = true;
            v.text.assign(1, static_cast<char>(WholeArgument(x, 0, 255)));
            return;
        case TokSpace:
            v.is_string = true;
            v.text.assign(static_cast<size_t>(WholeArgument(x, 0, 255)), ' ');
            return;
        case TokString_: {
            const size_t n = static_cast<size_t>(WholeArgument(x, 0, 255));
            char c = 0;
            if (args[1].is_string) {
                if (args[1].text.empty()) {
                    throw Error{"ILLEGAL QUANTITY"};
                }
                c = args[1].text[0];
            } else {
                c = static_cast<char>(WholeArgument(args[1].number, 0, 255));
            }
            v.is_string = true;
            v.text.assign(n, c);
            return;
        }
        case TokCint:
            v.number = to_int16(x);  // rounded to nearest; beyond an integer, an overflow
            v.type = NumberType::Integer;
            return;
        case TokCsng:
            v.number = checked(x);
            return;
        case TokCdbl:
            v.number = x;
            v.type = NumberType::Double;
            return;
        case TokHex:
        case TokOct: {
            // x rounded to nearest, from -32768 to 65535; a negative one in
            // two's complement.
            const double whole = round_half_away(x);
            if (whole < -32768 || whole > 65535) {
                throw Error{"OVERFLOW"};
            }
            char digits[8];
            snprintf(digits, sizeof digits, token == TokHex ? "%X" : "%o",
                     static_cast<unsigned>(static_cast<int>(whole) & 0xFFFF));
            v.is_string = true;
            v.text = digits;
            return;
        }
        default:
            break;
    }
    // LEFT$, RIGHT$, MID$.
    v.is_string = true;
    if (token == TokMid) {
        const int n = WholeArgument(args[1].number, 1, 255);
        const int length = count == 3 ? WholeArgument(args[2].number, 0, 255) : 255;
        const size_t start = static_cast<size_t>(n) - 1;
        v.text = start < a.text.size() ? a.text.substr(start, static_cast<size_t>(length)) : std::string();
        return;
    }
    const size_t n = std::min(static_cast<size_t>(WholeArgument(args[1].number, 0, 255)), a.text.size());
    v.text = token == TokLeft ? a.text.substr(0, n) : a.text.substr(a.text.size() - n);
}

// --- RND -----------------------------------------------------------------
//
// A linear congruence modulo 2^24: x <- (214013 x + 2531011) mod 2^24, from
// 4FC752h at power-on and RUN, RND = x / 2^24. RND(0) gives the last
// number again. The reseeding follows Microsoft's BASIC (checked against
// GW-BASIC's emulator): RND of a negative number starts from the number's
// 24-bit mantissa (sign bit included, as its binary form keeps it) and
// steps once; RANDOMIZE n puts a 16-bit word into x's upper two bytes,
// keeping the low one, x = (x & FFh) | word << 8, and steps once. The word is n
// itself for an integer, and for a single or double the last two bytes of
// its binary form exclusive-or the two before them.

namespace {

constexpr uint32_t Mask24 = 0xFFFFFF;

uint32_t Step(uint32_t x) {
    return (214013u * x + 2531011u) & Mask24;
}

// The four bytes of the single-precision binary form (low mantissa byte
// first, exponent last, sign in the top bit of the third), zero for 0.
void SingleBytes(double value, uint8_t bytes[4]) {
    const float f = static_cast<float>(value);
    uint32_t bits = 0;
    memcpy(&bits, &f, sizeof bits);
    const uint32_t exponent = (bits >> 23) & 0xFF;
    if (exponent == 0) {
        memset(bytes, 0, 4);
        return;
    }
    bytes[0] = static_cast<uint8_t>(bits);
    bytes[1] = static_cast<uint8_t>(bits >> 8);
    bytes[2] = static_cast<uint8_t>(((bits >> 16) & 0x7F) | (bits >> 31 << 7));
    bytes[3] = static_cast<uint8_t>(exponent + 2);
}

// The same for double precision: eight bytes, 55 bits of mantissa.
void DoubleBytes(double value, uint8_t bytes[8]) {
    uint64_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    if (exponent == 0) {
        memset(bytes, 0, 8);
        return;
    }
    const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) << 3;  // 55 bits
    for (int i = 0; i < 7; i++) {
        bytes[i] = static_cast<uint8_t>(mantissa >> (8 * i));
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x7F) | (bits >> 63 << 7));
    bytes[7] = static_cast<uint8_t>(std::clamp(exponent - 1023 + 129, 0, 255));
}

}  // namespace

void Engine::reseed(const Value& value) {
    uint32_t word = 0;
    if (value.type == NumberType::Integer) {
        word = static_cast<uint32_t>(to_int16(value.number)) & 0xFFFF;
    } else if (value.type == NumberType::Single) {
        uint8_t b[4];
        SingleBytes(value.number, b);
        word = static_cast<uint32_t>((b[0] ^ b[2]) | (b[1] ^ b[3]) << 8);
    } else {
        uint8_t b[8];
        DoubleBytes(value.number, b);
        word = static_cast<uint32_t>((b[4] ^ b[6]) | (b[5] ^ b[7]) << 8);
    }
    random_ = Step((random_ & 0xFF) | word << 8);
}

void Engine::restart_random(double value) {
    uint8_t b[4];
    SingleBytes(value, b);
    random_ = static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16);
}

double Engine::random() {
    random_ = Step(random_);
    return random_ / 16777216.0;
}

}  // namespace gameboy::basic
