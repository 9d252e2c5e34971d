#include "platform/key_decoder.h"

namespace {

constexpr uint8_t Escape = 27;
constexpr uint8_t Delete = 127;
constexpr uint8_t Backspace = 8;

// The PC's extended code for Alt and a printable key, as a terminal sends it
// (ESC, then the key): the key's scan code for letters, 120 to 131 for the
// top row's digits, "-" and "="; 0 when the PC has none.
uint8_t alt_code(uint8_t byte) {
    // Scan codes of the letters A to Z.
    static constexpr uint8_t Letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                            49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    if (byte >= 'a' && byte <= 'z') {
        return Letters[byte - 'a'];
    }
    if (byte >= 'A' && byte <= 'Z') {
        return Letters[byte - 'A'];
    }
    if (byte >= '1' && byte <= '9') {
        return static_cast<uint8_t>(120 + (byte - '1'));
    }
    switch (byte) {
    case '0':
        return 129;
    case '-':
        return 130;
    case '=':
        return 131;
    case Delete:
        return 14;  // Alt-Backspace
    default:
        return 0;
    }
}

// Puts the two codes of an extended key at out; returns 2.
size_t extended(ExtendedKey key, uint8_t* out) {
    out[0] = 0;
    out[1] = key;
    return 2;
}

// The key of a final byte that means the same after ESC [ and ESC O
// (arrows, Home, End, F1 to F4), or 0 for none.
uint8_t cursor_or_function_key(uint8_t final_byte) {
    switch (final_byte) {
    case 'A': return KeyUp;
    case 'B': return KeyDown;
    case 'C': return KeyRight;
    case 'D': return KeyLeft;
    case 'H': return KeyHome;
    case 'F': return KeyEnd;
    case 'P': return KeyF1;
    case 'Q': return KeyF1 + 1;
    case 'R': return KeyF1 + 2;
    case 'S': return KeyF1 + 3;
    default: return 0;
    }
}

// The key of ESC [ n ~, or 0 for none.
uint8_t tilde_key(uint16_t n) {
    switch (n) {
    case 1: case 7: return KeyHome;
    case 2: return KeyInsert;
    case 3: return KeyDelete;
    case 4: case 8: return KeyEnd;
    case 5: return KeyPageUp;
    case 6: return KeyPageDown;
    case 11: case 12: case 13: case 14: case 15: return static_cast<uint8_t>(KeyF1 + (n - 11));
    case 17: case 18: case 19: case 20: case 21: return static_cast<uint8_t>(KeyF1 + 5 + (n - 17));
    case 23: return KeyF11;
    case 24: return KeyF12;
    default: return 0;
    }
}

bool is_final_byte(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool is_parameter_byte(uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate_byte(uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }

}  // namespace

size_t KeyDecoder::feed(std::span<const uint8_t> bytes, std::span<uint8_t> out) {
    size_t written = 0;
    for (const uint8_t byte : bytes) {
        // One byte gives at most three codes. out should hold max_codes();
        // should it not, the codes that do not fit are dropped.
        if (out.size() - written < 3) {
            uint8_t spare[3];
            const size_t n = step(byte, spare);
            for (size_t i = 0; i < n && written < out.size(); ++i) {
                out[written++] = spare[i];
            }
            continue;
        }
        written += step(byte, out.data() + written);
    }
    return written;
}

size_t KeyDecoder::end_of_read(std::span<uint8_t> out) {
    if (state_ != State::Escape || out.empty()) {
        return 0;
    }
    state_ = State::Ground;
    out[0] = Escape;
    return 1;
}

bool KeyDecoder::inside_sequence() const {
    return state_ == State::ControlSequence || state_ == State::ConsoleFunction ||
           state_ == State::SingleShift;
}

void KeyDecoder::abandon() {
    if (inside_sequence()) {
        state_ = State::Ground;
    }
}

void KeyDecoder::start_parameters(State state) {
    state_ = state;
    first_parameter_ = 0;
    in_first_parameter_ = true;
    unusual_ = false;
}

size_t KeyDecoder::step(uint8_t byte, uint8_t* out) {
    switch (state_) {
    case State::Ground:
        if (byte == Escape) {
            state_ = State::Escape;
            return 0;
        }
        if (byte == Delete) {
            out[0] = Backspace;
            return 1;
        }
        if (byte == 0) {
            out[0] = 0;
            out[1] = KeyCtrlAt;
            return 2;
        }
        out[0] = byte;
        return 1;

    case State::Escape:
        if (byte == '[') {
            start_parameters(State::ControlSequence);
            return 0;
        }
        if (byte == 'O') {
            start_parameters(State::SingleShift);
            return 0;
        }
        // ESC and a printable key (or Backspace) in one read: the terminal's
        // Alt and that key, which the PC gives as an extended code; never
        // the ESC key.
        if ((byte >= ' ' && byte <= '~') || byte == Delete) {
            state_ = State::Ground;
            const uint8_t code = alt_code(byte);
            if (code == 0) {
                return 0;
            }
            out[0] = 0;
            out[1] = code;
            return 2;
        }
        // ESC, then a control key of its own.
        state_ = State::Ground;
        out[0] = Escape;
        return 1 + step(byte, out + 1);

    case State::ConsoleFunction:
        if (is_final_byte(byte)) {
            state_ = State::Ground;
            if (byte >= 'A' && byte <= 'E') {
                return extended(static_cast<ExtendedKey>(KeyF1 + (byte - 'A')), out);
            }
            return 0;
        }
        // Not a sequence after all: drop what came so far, and the byte
        // begins afresh.
        state_ = State::Ground;
        return step(byte, out);

    case State::ControlSequence:
    case State::SingleShift:
        return step_parameters(byte, out);
    }
    return 0;
}

size_t KeyDecoder::step_parameters(uint8_t byte, uint8_t* out) {
    if (state_ == State::ControlSequence && byte == '[' && in_first_parameter_ &&
        first_parameter_ == 0 && !unusual_) {
        state_ = State::ConsoleFunction;
        return 0;
    }
    if (byte >= '0' && byte <= '9') {
        if (in_first_parameter_) {
            const unsigned next = first_parameter_ * 10u + (byte - '0');
            first_parameter_ = static_cast<uint16_t>(next > 9999 ? 9999 : next);
        }
        return 0;
    }
    if (byte == ';') {
        in_first_parameter_ = false;
        return 0;
    }
    if (is_parameter_byte(byte) || is_intermediate_byte(byte)) {
        // Sub-parameters, private markers and intermediates: not a key.
        unusual_ = true;
        return 0;
    }
    if (is_final_byte(byte)) {
        return finish(byte, out);
    }
    // A control byte or one outside ASCII cannot be in a sequence: drop what
    // came so far, and the byte begins afresh.
    state_ = State::Ground;
    return step(byte, out);
}

size_t KeyDecoder::finish(uint8_t final_byte, uint8_t* out) {
    const bool control_sequence = state_ == State::ControlSequence;
    state_ = State::Ground;
    if (unusual_) {
        return 0;
    }
    if (const uint8_t key = cursor_or_function_key(final_byte)) {
        return extended(static_cast<ExtendedKey>(key), out);
    }
    if (!control_sequence) {
        return 0;
    }
    if (final_byte == 'Z') {
        return extended(KeyShiftTab, out);
    }
    if (final_byte == '~') {
        if (const uint8_t key = tilde_key(first_parameter_)) {
            return extended(static_cast<ExtendedKey>(key), out);
        }
    }
    return 0;
}
