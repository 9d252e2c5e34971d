#include "interpreter.h"

#include <limits>
#include <string>

#include "codes.h"

namespace gameboy {

namespace {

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

void Interpreter::Echo::put(uint8_t byte) {
    owner_.output_.put(byte);
    owner_.engine_.note_output(byte);
}

Interpreter::Interpreter(const Memory& memory, OutputSink& output)
    : memory_(memory), output_(output), echo_(*this), engine_(output) {}

void Interpreter::power_on() {
    if (memory_.run_at_power_on) {
        memory_.program = memory_.saved;
        engine_.program_changed();
        engine_.run(memory_.program);
    }
}

void Interpreter::key(uint8_t code) {
    if (running()) {
        return;
    }
    if (editor_.key(code, echo_)) {
        const std::string line = editor_.line();
        editor_.clear();
        if (engine_.state() == basic::Engine::State::Input) {
            engine_.input_line(line);
            run_slice(SliceStatements, room_);
        } else {
            enter(line);
        }
    }
}

void Interpreter::extended_key(uint8_t code) {
    if (!running()) {
        editor_.extended_key(code, echo_);
    }
}

void Interpreter::break_key() {
    editor_.clear();
    if (listing_) {
        // The listing stops after the line it reached.
        list_next_ = HighestLineNumber + 1;
        list_lines(std::numeric_limits<size_t>::max());
        return;
    }
    engine_.interrupt();
}

void Interpreter::run_slice(uint64_t statements, size_t room) {
    if (listing_) {
        list_lines(room);
    } else {
        engine_.step(statements, room);
    }
}

void Interpreter::enter(std::string_view line) {
    if (!program_line(line)) {
        command(line);
    }
}

bool Interpreter::program_line(std::string_view line) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos || !IsDigit(line[start])) {
        return false;
    }
    uint32_t number = 0;
    size_t i = start;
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
    engine_.program_changed();
    return true;
}

void Interpreter::command(std::string_view line) {
    const std::string_view word = TrimSpaces(line);
    if (word.empty()) {
        // Nothing to do but answer.
    } else if (SameLetters(word, "list")) {
        listing_ = true;
        list_next_ = 0;
        list_lines(room_);
        return;  // the listing answers when it is done
    } else if (SameLetters(word, "new")) {
        memory_.program.clear();
        engine_.program_changed();
    } else if (SameLetters(word, "save")) {
        memory_.saved = memory_.program;
    } else if (SameLetters(word, "auto")) {
        memory_.run_at_power_on = true;
    } else if (SameLetters(word, "run")) {
        engine_.run(memory_.program);
        run_slice(SliceStatements, room_);
        return;  // the program answers when it ends
    } else {
        engine_.direct(line, memory_.program);
        run_slice(SliceStatements, room_);
        return;
    }
    print("Ok");
    echo_.put(KeyReturn);
}

// Lists whole lines from list_next_ on while fewer than `room` bytes are
// printed; after the last one, "Ok". Keys wait meanwhile, so the program
// cannot change under the listing.
void Interpreter::list_lines(size_t room) {
    size_t printed = 0;
    while (printed < room) {
        const auto line = list_next_ > HighestLineNumber ? memory_.program.end()
                                                         : memory_.program.lower_bound(static_cast<uint16_t>(list_next_));
        if (line == memory_.program.end()) {
            listing_ = false;
            print("Ok");
            echo_.put(KeyReturn);
            return;
        }
        const std::string number = std::to_string(line->first);
        print(number);
        print(" ");
        print(line->second);
        echo_.put(KeyReturn);
        printed += number.size() + line->second.size() + 2;
        list_next_ = static_cast<uint32_t>(line->first) + 1;
    }
}

}  // namespace gameboy
