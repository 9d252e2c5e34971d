#include "basic/engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "basic/constants.h"

namespace gameboy::basic {

Engine::Engine(OutputSink& output) : output_(output), line_of_number_(HighestLineNumber + 1, -1), random_(FirstRandom) {}

// --- Output --------------------------------------------------------------

void Engine::note_output(uint8_t byte) {
    if (byte == KeyReturn || byte == FormFeed) {
        column_ = 0;
    } else if (byte == KeyBackspace) {
        column_ = column_ > 0 ? column_ - 1 : 0;
    } else {
        column_++;
    }
}

void Engine::put(uint8_t byte) {
    // 0 and 1 (the link's acknowledgement) and bytes from 80h up (lost
    // framing to the PC) never go on the wire.
    if (byte <= LinkAck || byte >= LinkIdle) {
        return;
    }
    output_.put(byte);
    note_output(byte);
    printed_++;
}

void Engine::print(std::string_view text) {
    for (const char c : text) {
        put(static_cast<uint8_t>(c));
    }
}

void Engine::new_line_if_needed() {
    if (column_ != 0) {
        put(KeyReturn);
    }
}

void Engine::finish(const char* message, bool with_line) {
    new_line_if_needed();
    if (message != nullptr) {
        print(message);
        if (with_line && line_ >= 0) {
            print(" IN ");
            print(std::to_string(lines_[static_cast<size_t>(line_)].number));
        }
        put(KeyReturn);
    }
    print("Ok");
    put(KeyReturn);
    state_ = State::Ready;
}

void Engine::warn(const char* message) {
    print(message);
    put(KeyReturn);
}

// --- Program -------------------------------------------------------------

void Engine::prepare(const Listing& program) {
    if (stale_) {
        symbols_ = Symbols{};
        for (const Line& line : lines_) {
            line_of_number_[line.number] = -1;
        }
        lines_.clear();
        for (const auto& [number, text] : program) {
            line_of_number_[number] = static_cast<int32_t>(lines_.size());
            lines_.push_back(Line{number, tokenise(text, symbols_)});
        }
        stale_ = false;
    }
    stack_.clear();
    clear_variables();
}

void Engine::clear_variables() {
    numbers_.assign(symbols_.names[0].size(), 0.0);
    texts_.assign(symbols_.names[1].size(), std::string());
    arrays_[0].assign(symbols_.names[2].size(), Array{});
    arrays_[1].assign(symbols_.names[3].size(), Array{});
    functions_[0].assign(symbols_.names[0].size(), Function{});
    functions_[1].assign(symbols_.names[1].size(), Function{});
    note_types();
    elements_ = 0;
    data_line_ = 0;
    data_scan_ = nullptr;
    data_at_ = nullptr;
    stack_.clear();
}

void Engine::note_types() {
    const auto type_of = [](const std::string& name) {
        const char last = name.back();
        return last == '%' ? NumberType::Integer : (last == '#' ? NumberType::Double : NumberType::Single);
    };
    number_types_.resize(symbols_.names[0].size());
    for (size_t i = 0; i < number_types_.size(); i++) {
        number_types_[i] = type_of(symbols_.names[0][i]);
    }
    array_types_.resize(symbols_.names[2].size());
    for (size_t i = 0; i < array_types_.size(); i++) {
        array_types_[i] = type_of(symbols_.names[2][i]);
    }
}

void Engine::start_at(int line) {
    line_ = line;
    if (line < 0 || static_cast<size_t>(line) >= lines_.size()) {
        finish(nullptr, false);
        return;
    }
    p_ = reinterpret_cast<const uint8_t*>(lines_[static_cast<size_t>(line)].code.data());
    state_ = State::Running;
}

void Engine::run(const Listing& program) {
    prepare(program);
    random_ = FirstRandom;
    start_at(0);
}

void Engine::direct(std::string_view text, const Listing& program) {
    if (stale_) {
        prepare(program);
    }
    stack_.clear();
    direct_code_ = tokenise(text, symbols_);
    // Names the line brings in get their storage; the others keep theirs.
    numbers_.resize(symbols_.names[0].size());
    texts_.resize(symbols_.names[1].size());
    arrays_[0].resize(symbols_.names[2].size());
    arrays_[1].resize(symbols_.names[3].size());
    functions_[0].resize(symbols_.names[0].size());
    functions_[1].resize(symbols_.names[1].size());
    note_types();
    line_ = -1;
    p_ = reinterpret_cast<const uint8_t*>(direct_code_.data());
    state_ = State::Running;
}

void Engine::step(uint64_t statements, size_t room) {
    printed_ = 0;
    while (state_ == State::Running && statements-- > 0 && printed_ < room) {
        if (poll_ && poll_() != Poll::Go) {
            return;
        }
        const uint8_t* const at = p_;
        const int line = line_;
        const uint64_t counted = statements_;
        try {
            statement();
        } catch (const Abandoned&) {
            p_ = at;
            line_ = line;
            statements_ = counted;
            return;
        } catch (const Error& e) {
            if (e.line != NoLine) {
                line_ = e.line;
            }
            const std::string message = std::string("?") + e.message + " ERROR";
            finish(message.c_str(), true);
        }
    }
}

void Engine::interrupt() {
    if (state_ == State::Ready) {
        return;
    }
    if (state_ == State::Input) {
        line_ = input_line_;
    }
    finish("BREAK", true);
}

}  // namespace gameboy::basic
