// The interpreter's editing rules and what the PC types, modelled from the
// rules alone (not from the virtual GameBoy's code), for the tests that
// check listings against them.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace editing_model {

constexpr size_t LineLimit = 255;  // the interpreter's input line, in characters

// The GameBoy as the editing rules describe it.
struct ModelGameBoy {
    std::map<unsigned, std::string> program;
    std::map<unsigned, std::string> saved;
    bool run_at_power_on = false;
    std::string line;

    // Power-on with the "auto" mark loads the saved program.
    void power_on() {
        line.clear();
        if (run_at_power_on) {
            program = saved;
        }
    }

    // A key: 13 enters the line; any other is kept while the line has room.
    void key(char c) {
        if (c == '\r') {
            enter(line);
            line.clear();
        } else if (line.size() < LineLimit) {
            line += c;
        }
    }

    // A line that starts with a number from 0 to 65535, after any spaces,
    // stores, replaces or (with nothing after the number but spaces)
    // deletes that line; the spaces after the number are not kept. Every
    // other line is a command.
    void enter(const std::string& line) {
        const size_t lead = line.find_first_not_of(' ');
        const bool numbered = lead != std::string::npos && line[lead] >= '0' && line[lead] <= '9';
        const std::string text = numbered ? line.substr(lead) : line;
        size_t digits = 0;
        unsigned long number = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            if (number <= 65535) {
                number = number * 10 + static_cast<unsigned long>(text[digits] - '0');
            }
            digits++;
        }
        if (digits > 0 && number <= 65535) {
            size_t start = digits;
            while (start < text.size() && text[start] == ' ') {
                start++;
            }
            if (start == text.size()) {
                program.erase(static_cast<unsigned>(number));
            } else {
                program[static_cast<unsigned>(number)] = text.substr(start);
            }
            return;
        }
        // A command: its word, without spaces around it, in either case.
        std::string word;
        const size_t first = text.find_first_not_of(' ');
        if (first != std::string::npos) {
            word = text.substr(first, text.find_last_not_of(' ') - first + 1);
        }
        for (char& c : word) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (word == "new") {
            program.clear();
        } else if (word == "save") {
            saved = program;
        } else if (word == "auto") {
            run_at_power_on = true;
        }
    }

    // What an upload writes: each line as its number, a space and its text,
    // in ascending order, with CR LF.
    std::string listing() const {
        std::string out;
        for (const auto& [number, text] : program) {
            out += std::to_string(number) + " " + text + "\r\n";
        }
        return out;
    }
};

struct Flags {
    bool add_new = false, add_save = false, add_auto = false, add_run = false;
};

// What a download types: "new" first; the file's bytes from 13 to 127, a
// line feed that does not follow a CR as the CR the interpreter takes as a
// line end, and a CR after a last line that has none; then "save", "auto"
// and "run" with their CRs.
inline std::string Typed(const std::string& file, const Flags& flags) {
    std::string typed = flags.add_new ? "new\r" : "";
    int previous = -1;
    bool any = false;
    char last = 0;
    for (const char ch : file) {
        const int b = static_cast<unsigned char>(ch);
        char sent = 0;
        if (b == 10 && previous != 13) {
            sent = '\r';
        } else if (b >= 13 && b <= 127) {
            sent = ch;
        }
        previous = b;
        if (sent != 0) {
            typed += sent;
            any = true;
            last = sent;
        }
    }
    if (any && last != '\r') {
        typed += '\r';
    }
    if (flags.add_save) typed += "save\r";
    if (flags.add_auto) typed += "auto\r";
    if (flags.add_run) typed += "run\r";
    return typed;
}

// The keys that reach the interpreter of what the PC typed. A download types
// each character in the exchange right after the one that brought the
// acknowledgement of the character before, and a 40h there is a key ("@"),
// not the attention byte, which a lock sends only after idle bytes: every
// byte typed is a key.
inline std::string KeysTaken(const std::string& typed) {
    return typed;
}

}  // namespace editing_model
