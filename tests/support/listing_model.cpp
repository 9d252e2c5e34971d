#include "listing_model.h"

#include <cctype>
#include <map>

std::string typed_bytes(const std::string& file) {
    std::string typed;
    int previous = -1;
    for (const char ch : file) {
        const int byte = static_cast<unsigned char>(ch);
        if (byte == 10 && previous != 13) {
            typed += '\r';
        } else if (byte >= 13 && byte <= 127) {
            typed += ch;
        }
        previous = byte;
    }
    return typed;
}

std::string listing_after_download(const std::string& file) {
    constexpr size_t LineLimit = 255;
    std::map<unsigned, std::string> program;
    std::string line;
    for (const char ch : typed_bytes(file)) {
        if (ch != '\r') {
            if (line.size() < LineLimit) line += ch;
            continue;
        }
        // Spaces before a line number are skipped.
        size_t lead = 0;
        while (lead < line.size() && line[lead] == ' ') lead++;
        if (lead < line.size() && isdigit(static_cast<unsigned char>(line[lead]))) line.erase(0, lead);
        size_t digits = 0;
        unsigned long number = 0;
        while (digits < line.size() && isdigit(static_cast<unsigned char>(line[digits])) && number <= 65535) {
            number = number * 10 + static_cast<unsigned long>(line[digits] - '0');
            digits++;
        }
        const bool numbered = digits > 0 && number <= 65535 &&
                              (digits == line.size() || !isdigit(static_cast<unsigned char>(line[digits])));
        if (numbered) {
            size_t start = digits;
            while (start < line.size() && line[start] == ' ') start++;
            const std::string text = line.substr(start);
            if (text.empty()) {
                program.erase(static_cast<unsigned>(number));
            } else {
                program[static_cast<unsigned>(number)] = text;
            }
        } else {
            const size_t first = line.find_first_not_of(' ');
            std::string command = first == std::string::npos ? "" : line.substr(first, line.find_last_not_of(' ') - first + 1);
            for (char& c : command) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            if (command == "new") program.clear();
        }
        line.clear();
    }
    std::string listing;
    for (const auto& [number, text] : program) {
        listing += std::to_string(number) + " " + text + "\r\n";
    }
    return listing;
}
