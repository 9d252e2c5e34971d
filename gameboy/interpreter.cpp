#include "gameboy/interpreter.h"

#include <string>

#include "gameboy/link_codes.h"

namespace gameboy {

namespace {

constexpr uint32_t HighestLineNumber = 65535;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view TrimSpaces(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

bool SameLetters(std::string_view text, std::string_view lower_case) {
    if (text.size() != lower_case.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower_case[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

Interpreter::Interpreter(const Memory& memory, OutputSink& output) : memory_(memory), output_(output) {}

void Interpreter::power_on() {
    if (memory_.run_at_power_on) {
        memory_.program = memory_.saved;
        run();
    }
}

void Interpreter::key(uint8_t code) {
    if (editor_.key(code, output_)) {
        const std::string line = editor_.line();
        editor_.clear();
        enter(line);
    }
}

void Interpreter::enter(std::string_view line) {
    if (!program_line(line)) {
        command(line);
    }
}

bool Interpreter::program_line(std::string_view line) {
    if (line.empty() || !IsDigit(line.front())) {
        return false;
    }
    uint32_t number = 0;
    size_t i = 0;
    for (; i < line.size() && IsDigit(line[i]); i++) {
        number = number * 10 + static_cast<uint32_t>(line[i] - '0');
        if (number > HighestLineNumber) {
            return false;
        }
    }
    while (i < line.size() && line[i] == ' ') {
        i++;
    }
    const std::string_view text = line.substr(i);
    const auto key = static_cast<uint16_t>(number);
    if (text.empty()) {
        memory_.program.erase(key);
    } else {
        memory_.program[key] = std::string(text);
    }
    return true;
}

void Interpreter::command(std::string_view line) {
    const std::string_view word = TrimSpaces(line);
    if (word.empty()) {
        // Nothing to do but answer.
    } else if (SameLetters(word, "list")) {
        list();
    } else if (SameLetters(word, "new")) {
        memory_.program.clear();
    } else if (SameLetters(word, "save")) {
        memory_.saved = memory_.program;
    } else if (SameLetters(word, "auto")) {
        memory_.run_at_power_on = true;
    } else if (SameLetters(word, "run")) {
        run();
    } else {
        print("?SYNTAX ERROR");
        output_.put(KeyReturn);
    }
    print("Ok");
    output_.put(KeyReturn);
}

void Interpreter::list() {
    for (const auto& [number, text] : memory_.program) {
        print(std::to_string(number));
        print(" ");
        print(text);
        output_.put(KeyReturn);
    }
}

void Interpreter::run() {
    // The program's statements are not executed: running prints nothing
    // of its own and leaves the program as it is.
}

}  // namespace gameboy
