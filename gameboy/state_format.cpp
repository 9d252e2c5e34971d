#include "state_format.h"

#include <utility>

#include "codes.h"

namespace gameboy {

namespace {

constexpr std::string_view Magic = "ravlo-sim state 1";
constexpr std::string_view MarkKey = "run-at-power-on ";
constexpr char HexDigits[] = "0123456789ABCDEF";

// The text's lines one at a time; every line ends with a newline.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    bool next(std::string_view& line) {
        const size_t end = text_.find('\n', position_);
        if (end == std::string_view::npos) {
            return false;
        }
        line = text_.substr(position_, end - position_);
        position_ = end + 1;
        number_++;
        return true;
    }
    bool at_end() const { return position_ == text_.size(); }
    // The number of the last line read: the next one is number() + 1.
    int number() const { return number_; }

private:
    std::string_view text_;
    size_t position_ = 0;
    int number_ = 0;
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Whether a byte of a text is written as it is, not escaped.
bool Plain(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= ' ' && byte <= '~' && byte != '\\';
}

// Undoes the printer's escapes; false with the reason when text is not its
// output.
bool Unescape(std::string_view text, std::string& out, std::string& problem) {
    out.clear();
    for (size_t i = 0; i < text.size(); i++) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < ' ' || byte > '~') {
            problem = "has a byte that should have been escaped";
            return false;
        }
        if (byte != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 3 >= text.size() || text[i + 1] != 'x') {
            problem = "has a bad escape";
            return false;
        }
        const int high = HexValue(text[i + 2]);
        const int low = HexValue(text[i + 3]);
        if (high < 0 || low < 0) {
            problem = "has a bad escape";
            return false;
        }
        out.push_back(static_cast<char>(high * 16 + low));
        i += 3;
    }
    return true;
}

size_t Digits(uint64_t number) {
    size_t digits = 1;
    while (number >= 10) {
        number /= 10;
        digits++;
    }
    return digits;
}

// Whether the interpreter could hold text as line number's text: the line
// editor takes only bytes after Return up to HighestKey and at most
// LineLength of them in a line; the interpreter skips the spaces after the
// number and deletes a line whose text is empty. A text that starts with a digit needs
// one space after the number to stay apart from it.
bool Storable(uint64_t number, const std::string& text, std::string& problem) {
    if (text.empty()) {
        problem = "is empty: the interpreter deletes such a line";
        return false;
    }
    if (text.front() == ' ') {
        problem = "starts with a space: the interpreter skips the spaces after the number";
        return false;
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= KeyReturn || byte > HighestKey) {
            problem = std::string("has the byte ") + HexDigits[byte >> 4] + HexDigits[byte & 15] +
                      "h, which the line editor never stores";
            return false;
        }
    }
    const bool spaced = text.front() >= '0' && text.front() <= '9';
    if (Digits(number) + (spaced ? 1 : 0) + text.size() > LineLength) {
        problem = "is longer than the " + std::to_string(LineLength) +
                  " characters the line editor takes with its number";
        return false;
    }
    return true;
}

class StateParser {
public:
    explicit StateParser(std::string_view text) : lines_(text) {}

    bool parse(Memory& memory, std::string& problem) {
        std::string_view line;
        if (!lines_.next(line) || line != Magic) {
            problem = "is not a ravlo-sim state file";
            return false;
        }
        const std::string mark_expected = "expected \"run-at-power-on yes\" or \"run-at-power-on no\"";
        if (!lines_.next(line)) {
            return fail_at_end(mark_expected, problem);
        }
        const std::string_view mark = line.substr(0, MarkKey.size()) == MarkKey ? line.substr(MarkKey.size()) : "";
        if (mark != "yes" && mark != "no") {
            return fail(mark_expected, problem);
        }
        memory.run_at_power_on = mark == "yes";
        if (!program("program", "the program", memory.program, problem) ||
            !program("saved", "the saved program", memory.saved, problem)) {
            return false;
        }
        if (!lines_.at_end()) {
            if (!lines_.next(line)) {
                return fail_at_end("unexpected text after the saved program", problem);
            }
            return fail("unexpected text after the saved program", problem);
        }
        return true;
    }

private:
    bool fail(const std::string& what, std::string& problem) const {
        return fail_on(lines_.number(), what, problem);
    }

    static bool fail_on(int line, const std::string& what, std::string& problem) {
        problem = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    // The line after the last one read is missing, or has no newline.
    bool fail_at_end(const std::string& what, std::string& problem) const {
        const int missing = lines_.number() + 1;
        if (!lines_.at_end()) {
            return fail_on(missing, "the line has no newline at the end of the file", problem);
        }
        return fail_on(missing, what + ", found the end of the file", problem);
    }

    bool program(std::string_view key, const std::string& noun, Program& program, std::string& problem) {
        const std::string expected = "expected \"" + std::string(key) + "\" and its number of lines";
        std::string_view line;
        if (!lines_.next(line)) {
            return fail_at_end(expected, problem);
        }
        uint64_t count = 0;
        if (line.substr(0, key.size() + 1) != std::string(key) + " " ||
            !parse_decimal(line.substr(key.size() + 1), HighestLineNumber + 1, count)) {
            return fail(expected, problem);
        }
        program.clear();
        for (uint64_t i = 0; i < count; i++) {
            if (!lines_.next(line)) {
                return fail_at_end("expected line " + std::to_string(i + 1) + " of " + std::to_string(count) +
                                       " of " + noun,
                                   problem);
            }
            const size_t space = line.find(' ');
            uint64_t number = 0;
            if (space == std::string_view::npos || !parse_decimal(line.substr(0, space), HighestLineNumber, number)) {
                return fail("expected a line number from 0 to " + std::to_string(HighestLineNumber) +
                                ", a space and the line's text",
                            problem);
            }
            if (!program.empty() && number <= program.rbegin()->first) {
                return fail("line " + std::to_string(number) + " out of order", problem);
            }
            std::string text;
            std::string why;
            if (!Unescape(line.substr(space + 1), text, why) || !Storable(number, text, why)) {
                return fail("the text of line " + std::to_string(number) + " " + why, problem);
            }
            program.emplace_hint(program.end(), static_cast<uint16_t>(number), std::move(text));
        }
        return true;
    }

    LineReader lines_;
};

class StringSink final : public StateSink {
public:
    bool put(const char* bytes, size_t size) override {
        text.append(bytes, size);
        return true;
    }
    std::string text;
};

}  // namespace

bool parse_state(std::string_view text, Memory& memory, std::string& problem) {
    Memory parsed;
    if (!StateParser(text).parse(parsed, problem)) {
        return false;
    }
    memory = std::move(parsed);
    return true;
}

bool print_state(const Memory& memory, StateSink& sink) {
    bool ok = true;
    const auto text = [&](std::string_view piece) {
        ok = ok && sink.put(piece.data(), piece.size());
    };
    const auto program = [&](std::string_view key, const Program& lines) {
        char digits[21];
        text(key);
        text(" ");
        text(decimal_text(lines.size(), digits));
        text("\n");
        for (const auto& [number, line] : lines) {
            text(decimal_text(number, digits));
            text(" ");
            size_t plain_from = 0;  // the start of the run of plain bytes under way
            for (size_t i = 0; i < line.size(); i++) {
                if (Plain(line[i])) {
                    continue;
                }
                const auto byte = static_cast<unsigned char>(line[i]);
                const char escaped[4] = {'\\', 'x', HexDigits[byte >> 4], HexDigits[byte & 15]};
                text(std::string_view(line).substr(plain_from, i - plain_from));
                text(std::string_view(escaped, sizeof escaped));
                plain_from = i + 1;
            }
            text(std::string_view(line).substr(plain_from));
            text("\n");
        }
    };
    text(Magic);
    text("\n");
    text(MarkKey);
    text(memory.run_at_power_on ? "yes\n" : "no\n");
    program("program", memory.program);
    program("saved", memory.saved);
    return ok;
}

std::string state_text(const Memory& memory) {
    StringSink sink;
    print_state(memory, sink);
    return std::move(sink.text);
}

bool parse_decimal(std::string_view text, uint64_t high, uint64_t& value) {
    if (text.empty() || text.size() > 19) {
        return false;
    }
    uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (number > high) {
        return false;
    }
    value = number;
    return true;
}

const char* decimal_text(uint64_t number, char (&digits)[21]) {
    char* p = digits + 20;
    *p = '\0';
    do {
        *--p = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    return p;
}

}  // namespace gameboy
