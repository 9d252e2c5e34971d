// The state file: the interpreter's memory as text.
//
//   ravlo-sim state 1
//   run-at-power-on yes            (or no)
//   program 2                      (the number of lines that follow)
//   10 PRINT "HI"
//   20 GOTO 10
//   saved 0
//
// Each program line is its number, one space and its text, in ascending
// order. In a text every byte outside ' ' to '~', and the backslash itself,
// is written as \xHH, so that any text comes back exactly.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "gameboy/state_file.h"

namespace gameboy {

namespace {

constexpr std::string_view Magic = "ravlo-sim state 1";
constexpr std::string_view MarkKey = "run-at-power-on ";
constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr uint32_t HighestLineNumber = 65535;

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + Quoted(path) + ": " + strerror(errno);
}

void AppendEscaped(std::string& out, const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= ' ' && byte <= '~' && byte != '\\') {
            out.push_back(c);
        } else {
            out += "\\x";
            out.push_back(HexDigits[byte >> 4]);
            out.push_back(HexDigits[byte & 15]);
        }
    }
}

void AppendProgram(std::string& out, std::string_view name, const Program& program) {
    // Appended piece by piece: " " + std::to_string(...) inserts at the
    // front of a temporary, which GCC 12 takes for an overlapping copy
    // (-Wrestrict) at -O3.
    out += name;
    out += ' ';
    out += std::to_string(program.size());
    out += '\n';
    for (const auto& [number, text] : program) {
        out += std::to_string(number) + " ";
        AppendEscaped(out, text);
        out += "\n";
    }
}

// The file's lines one at a time; every line ends with a newline.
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
    int number() const { return number_; }

private:
    std::string_view text_;
    size_t position_ = 0;
    int number_ = 0;
};

// A decimal number from 0 to high, digits only.
bool ParseNumber(std::string_view text, uint64_t high, uint64_t& value) {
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

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Undoes AppendEscaped; false with the reason when text is not its output.
bool Unescape(std::string_view text, std::string& out, std::string& problem) {
    out.clear();
    for (size_t i = 0; i < text.size(); i++) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < ' ' || byte > '~') {
            problem = "a byte that should have been escaped";
            return false;
        }
        if (byte != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 3 >= text.size() || text[i + 1] != 'x') {
            problem = "a bad escape";
            return false;
        }
        const int high = HexValue(text[i + 2]);
        const int low = HexValue(text[i + 3]);
        if (high < 0 || low < 0) {
            problem = "a bad escape";
            return false;
        }
        out.push_back(static_cast<char>(high * 16 + low));
        i += 3;
    }
    return true;
}

class StateParser {
public:
    StateParser(const std::string& path, std::string_view text) : path_(path), lines_(text) {}

    bool parse(Memory& memory, std::string& error) {
        std::string_view line;
        if (!lines_.next(line) || line != Magic) {
            error = Quoted(path_) + " is not a ravlo-sim state file";
            return false;
        }
        if (!lines_.next(line) || line.substr(0, MarkKey.size()) != MarkKey) {
            return fail("expected \"run-at-power-on yes\" or \"run-at-power-on no\"", error);
        }
        const std::string_view mark = line.substr(MarkKey.size());
        if (mark != "yes" && mark != "no") {
            return fail("expected \"run-at-power-on yes\" or \"run-at-power-on no\"", error);
        }
        memory.run_at_power_on = mark == "yes";
        if (!program("program", memory.program, error) || !program("saved", memory.saved, error)) {
            return false;
        }
        if (!lines_.at_end()) {
            lines_.next(line);
            return fail("unexpected text after the saved program", error);
        }
        return true;
    }

private:
    bool fail(const std::string& what, std::string& error) const {
        error = Quoted(path_) + " line " + std::to_string(lines_.number()) + ": " + what;
        return false;
    }

    bool program(std::string_view name, Program& program, std::string& error) {
        const std::string expected = "expected \"" + std::string(name) + "\" and its number of lines";
        std::string_view line;
        if (!lines_.next(line)) {
            return fail(expected + ", found the end of the file", error);
        }
        uint64_t count = 0;
        if (line.substr(0, name.size() + 1) != std::string(name) + " " ||
            !ParseNumber(line.substr(name.size() + 1), HighestLineNumber + 1, count)) {
            return fail(expected, error);
        }
        program.clear();
        for (uint64_t i = 0; i < count; i++) {
            if (!lines_.next(line)) {
                return fail("the file ends inside the " + std::string(name) + " program", error);
            }
            const size_t space = line.find(' ');
            uint64_t number = 0;
            if (space == std::string_view::npos ||
                !ParseNumber(line.substr(0, space), HighestLineNumber, number)) {
                return fail("expected a line number from 0 to 65535, a space and the line's text", error);
            }
            if (!program.empty() && number <= program.rbegin()->first) {
                return fail("line " + std::to_string(number) + " out of order", error);
            }
            std::string text;
            std::string problem;
            if (!Unescape(line.substr(space + 1), text, problem)) {
                return fail("the text of line " + std::to_string(number) + " has " + problem, error);
            }
            program.emplace_hint(program.end(), static_cast<uint16_t>(number), std::move(text));
        }
        return true;
    }

    const std::string& path_;
    LineReader lines_;
};

bool ReadWholeFile(const std::string& path, std::string& text, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError("cannot read", path);
        return false;
    }
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = SystemError("cannot read", path);
            close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Makes a rename in path's folder last across a power cut.
void SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

bool load_state(const std::string& path, Memory& memory, std::string& error) {
    std::string text;
    if (!ReadWholeFile(path, text, error)) {
        return false;
    }
    Memory loaded;
    if (!StateParser(path, text).parse(loaded, error)) {
        return false;
    }
    memory = std::move(loaded);
    return true;
}

bool save_state(const std::string& path, const Memory& memory, std::string& error) {
    std::string text(Magic);
    text += "\n";
    text += MarkKey;
    text += memory.run_at_power_on ? "yes\n" : "no\n";
    AppendProgram(text, "program", memory.program);
    AppendProgram(text, "saved", memory.saved);

    const std::string temporary = path + ".tmp-" + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = SystemError("cannot write", temporary);
        return false;
    }
    if (!WriteAll(fd, text) || fsync(fd) != 0) {
        error = SystemError("cannot write", temporary);
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    if (close(fd) != 0) {
        error = SystemError("cannot write", temporary);
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        error = SystemError("cannot replace", path);
        unlink(temporary.c_str());
        return false;
    }
    SyncFolderOf(path);
    return true;
}

}  // namespace gameboy
