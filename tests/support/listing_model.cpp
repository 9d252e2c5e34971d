#include "listing_model.h"

#include <map>

namespace {

constexpr char Return = '\r';
constexpr char Attention = '\x40';      // the link's attention byte, never a key
constexpr size_t LineLimit = 255;       // characters beyond it are dropped
constexpr unsigned long HighestLine = 65535;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The keys the interpreter gets from the typed bytes: an attention byte is
// taken by the link, and the key after it arrives while the link is not yet
// ready again, so it is lost too.
std::string keys_taken(const std::string& typed) {
    std::string keys;
    for (size_t i = 0; i < typed.size(); i++) {
        if (typed[i] == Attention) {
            i++;
            continue;
        }
        keys += typed[i];
    }
    return keys;
}

}  // namespace

std::string typed_bytes(const std::string& file) {
    std::string typed;
    int previous = -1;
    for (const char ch : file) {
        const int byte = static_cast<unsigned char>(ch);
        if (byte == 10 && previous != 13) {
            typed += Return;
        } else if (byte >= 13 && byte <= 127) {
            typed += ch;
        }
        previous = byte;
    }
    if (!typed.empty() && typed.back() != Return) {
        typed += Return;
    }
    return typed;
}

std::string listing_after_download(const std::string& file) {
    std::map<unsigned long, std::string> program;
    std::string line;
    for (const char key : keys_taken(typed_bytes(file))) {
        // The line editor: Return ends the line, every other key the PC can
        // type is added while the line has room.
        if (key != Return) {
            if (line.size() < LineLimit) line += key;
            continue;
        }
        // A line that begins with a number up to 65535 is program text: the
        // spaces after the number are dropped, and no text deletes the line.
        size_t end = 0;
        unsigned long number = 0;
        while (end < line.size() && is_digit(line[end]) && number <= HighestLine) {
            number = number * 10 + static_cast<unsigned long>(line[end] - '0');
            end++;
        }
        if (end > 0 && number <= HighestLine) {
            while (end < line.size() && line[end] == ' ') end++;
            if (end == line.size()) {
                program.erase(number);
            } else {
                program[number] = line.substr(end);
            }
        } else {
            // Any other line is a command; of the commands, only "new",
            // in any case and between spaces, changes the program.
            const size_t first = line.find_first_not_of(' ');
            std::string word;
            if (first != std::string::npos) {
                for (const char c : line.substr(first, line.find_last_not_of(' ') - first + 1)) word += lower(c);
            }
            if (word == "new") program.clear();
        }
        line.clear();
    }
    std::string listing;
    for (const auto& [number, text] : program) {
        listing += std::to_string(number) + " " + text + "\r\n";
    }
    return listing;
}
