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
#include "gameboy/state_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "gameboy/line_editor.h"
#include "gameboy/link_codes.h"

namespace gameboy {

namespace {

constexpr std::string_view Magic = "ravlo-sim state 1";
constexpr std::string_view MarkKey = "run-at-power-on ";
constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr uint32_t HighestLineNumber = 65535;
constexpr char TemporaryMark[] = ".tmp-";
constexpr char LockMark[] = ".lock";

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + Quoted(path) + ": " + strerror(errno);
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
    // The number of the last line read: the next one is number() + 1.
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

// Undoes the writer's escapes; false with the reason when text is not its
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
// editor takes only bytes after Return up to 127 and at most MaxLength of
// them in a line; the interpreter skips the spaces after the number and
// deletes a line whose text is empty. A text that starts with a digit needs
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
        if (byte <= KeyReturn || byte > 127) {
            problem = std::string("has the byte ") + HexDigits[byte >> 4] + HexDigits[byte & 15] +
                      "h, which the line editor never stores";
            return false;
        }
    }
    const bool spaced = text.front() >= '0' && text.front() <= '9';
    if (Digits(number) + (spaced ? 1 : 0) + text.size() > LineEditor::MaxLength) {
        problem = "is longer than the " + std::to_string(LineEditor::MaxLength) +
                  " characters the line editor takes with its number";
        return false;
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
        const std::string mark_expected = "expected \"run-at-power-on yes\" or \"run-at-power-on no\"";
        if (!lines_.next(line)) {
            return fail_at_end(mark_expected, error);
        }
        const std::string_view mark = line.substr(0, MarkKey.size()) == MarkKey ? line.substr(MarkKey.size()) : "";
        if (mark != "yes" && mark != "no") {
            return fail(mark_expected, error);
        }
        memory.run_at_power_on = mark == "yes";
        if (!program("program", "the program", memory.program, error) ||
            !program("saved", "the saved program", memory.saved, error)) {
            return false;
        }
        if (!lines_.at_end()) {
            if (!lines_.next(line)) {
                return fail_at_end("unexpected text after the saved program", error);
            }
            return fail("unexpected text after the saved program", error);
        }
        return true;
    }

private:
    bool fail(const std::string& what, std::string& error) const {
        return fail_on(lines_.number(), what, error);
    }

    bool fail_on(int line, const std::string& what, std::string& error) const {
        error = Quoted(path_) + " line " + std::to_string(line) + ": " + what;
        return false;
    }

    // The line after the last one read is missing, or has no newline.
    bool fail_at_end(const std::string& what, std::string& error) const {
        const int missing = lines_.number() + 1;
        if (!lines_.at_end()) {
            return fail_on(missing, "the line has no newline at the end of the file", error);
        }
        return fail_on(missing, what + ", found the end of the file", error);
    }

    bool program(std::string_view key, const std::string& noun, Program& program, std::string& error) {
        const std::string expected = "expected \"" + std::string(key) + "\" and its number of lines";
        std::string_view line;
        if (!lines_.next(line)) {
            return fail_at_end(expected, error);
        }
        uint64_t count = 0;
        if (line.substr(0, key.size() + 1) != std::string(key) + " " ||
            !ParseNumber(line.substr(key.size() + 1), HighestLineNumber + 1, count)) {
            return fail(expected, error);
        }
        program.clear();
        for (uint64_t i = 0; i < count; i++) {
            if (!lines_.next(line)) {
                return fail_at_end("expected line " + std::to_string(i + 1) + " of " + std::to_string(count) +
                                       " of " + noun,
                                   error);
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
            if (!Unescape(line.substr(space + 1), text, problem) || !Storable(number, text, problem)) {
                return fail("the text of line " + std::to_string(number) + " " + problem, error);
            }
            program.emplace_hint(program.end(), static_cast<uint16_t>(number), std::move(text));
        }
        return true;
    }

    const std::string& path_;
    LineReader lines_;
};

bool ReadWholeFile(const std::string& path, std::string& text, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
            ::close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

// Text helpers that a signal handler may use: no allocation, no locale.

// Copies the pieces one after another into out, cut to size; false when
// they did not fit.
bool Compose(char* out, size_t size, std::initializer_list<const char*> pieces) {
    size_t used = 0;
    bool whole = true;
    for (const char* piece : pieces) {
        for (; *piece != '\0'; piece++) {
            if (used + 1 >= size) {
                whole = false;
                break;
            }
            out[used++] = *piece;
        }
    }
    out[used] = '\0';
    return whole;
}

// The system's text for an error number, untranslated.
const char* ErrorText(int error) {
    const char* text = strerrordesc_np(error);
    return text != nullptr ? text : "unknown error";
}

// Decimal digits of number, into text (room for 21).
const char* Decimal(uint64_t number, char* text) {
    char* p = text + 20;
    *p = '\0';
    do {
        *--p = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    return p;
}

// The folder part of path ("." when it has none), into folder.
bool FolderOf(const char* path, char* folder, size_t size) {
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        return Compose(folder, size, {"."});
    }
    if (slash == path) {
        return Compose(folder, size, {"/"});
    }
    const size_t length = static_cast<size_t>(slash - path);
    if (length + 1 > size) {
        return false;
    }
    memcpy(folder, path, length);
    folder[length] = '\0';
    return true;
}

bool Alive(pid_t pid) {
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Removes name.tmp-PID files in folder whose process is gone.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const std::string prefix = name + TemporaryMark;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view entry_name = entry->d_name;
        if (entry_name.substr(0, prefix.size()) != prefix) {
            continue;
        }
        uint64_t pid = 0;
        if (!ParseNumber(entry_name.substr(prefix.size()), 0x7FFFFFFF, pid) || pid == 0 ||
            static_cast<pid_t>(pid) == getpid() || Alive(static_cast<pid_t>(pid))) {
            continue;
        }
        unlink((folder + "/" + std::string(entry_name)).c_str());
    }
    closedir(dir);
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

std::string file_behind(const std::string& path) {
    std::string current = path;
    // As many links as the kernel itself follows.
    for (int hop = 0; hop < 40; hop++) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            break;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            break;
        }
        target[length] = '\0';
        if (target[0] == '/') {
            current = target;
        } else {
            const size_t slash = current.rfind('/');
            current = slash == std::string::npos ? std::string(target) : current.substr(0, slash + 1) + target;
        }
    }
    return current;
}

StateFile::~StateFile() {
    close();
}

bool StateFile::prepare(const std::string& path, std::string& error) {
    const std::string target = file_behind(path);
    char pid[21];
    if (!Compose(shown_, sizeof shown_, {path.c_str()}) || !Compose(target_, sizeof target_, {target.c_str()}) ||
        !Compose(temporary_, sizeof temporary_, {target_, TemporaryMark, Decimal(getpid(), pid)}) ||
        !Compose(lock_, sizeof lock_, {target_, LockMark}) || !FolderOf(target_, folder_, sizeof folder_)) {
        error = "the state file's name " + Quoted(path) + " is too long";
        return false;
    }
    struct stat info;
    if (stat(target_, &info) == 0 && !S_ISREG(info.st_mode)) {
        error = "the state file " + Quoted(path) + " is not a regular file";
        return false;
    }
    return true;
}

bool StateFile::open(const std::string& path, std::string& error) {
    close();
    if (!prepare(path, error)) {
        return false;
    }
    // The lock is a record lock on the lock file, which goes at close: a
    // process that locked a lock file just removed checks that it locked the
    // one in the folder, and tries again when not.
    for (int attempt = 0; attempt < 100; attempt++) {
        const int fd = ::open(lock_, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = "cannot lock the state file " + Quoted(path) + ": " + SystemError("cannot make", lock_);
            return false;
        }
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fcntl(fd, F_SETLK, &lock) != 0) {
            if (errno != EACCES && errno != EAGAIN) {
                error = "cannot lock the state file " + Quoted(path) + ": " + SystemError("cannot lock", lock_);
                ::close(fd);
                return false;
            }
            struct flock holder {};
            holder.l_type = F_WRLCK;
            holder.l_whence = SEEK_SET;
            const bool held = fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK;
            ::close(fd);
            if (held) {
                error = "the state file " + Quoted(path) + " is in use by process " + std::to_string(holder.l_pid);
                return false;
            }
            continue;  // it went meanwhile
        }
        struct stat locked;
        struct stat named;
        if (fstat(fd, &locked) == 0 && stat(lock_, &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino) {
            lock_fd_ = fd;
            const std::string target = target_;
            const size_t slash = target.rfind('/');
            RemoveStaleTemporaries(folder_, slash == std::string::npos ? target : target.substr(slash + 1));
            return true;
        }
        ::close(fd);
    }
    error = "cannot lock the state file " + Quoted(path);
    return false;
}

void StateFile::close() {
    if (lock_fd_ < 0) {
        return;
    }
    unlink(lock_);
    ::close(lock_fd_);
    lock_fd_ = -1;
}

bool StateFile::flush(int fd) {
    const char* bytes = buffer_;
    size_t left = used_;
    while (left > 0) {
        const ssize_t written = write(fd, bytes, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += written;
        left -= static_cast<size_t>(written);
    }
    used_ = 0;
    return true;
}

bool StateFile::put(const char* bytes, size_t size, int fd) {
    for (size_t i = 0; i < size; i++) {
        if (used_ == sizeof buffer_ && !flush(fd)) {
            return false;
        }
        buffer_[used_++] = bytes[i];
    }
    return true;
}

bool StateFile::save(const Memory& memory) {
    const int saved_errno = errno;
    struct stat old;
    const bool exists = stat(target_, &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        Compose(error_, sizeof error_, {"the state file '", shown_, "' is not a regular file"});
        errno = saved_errno;
        return false;
    }
    const int fd = ::open(temporary_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        Compose(error_, sizeof error_, {"cannot write the state file '", shown_, "': ", ErrorText(errno)});
        errno = saved_errno;
        return false;
    }
    if (exists) {
        // Owner first: changing it may clear the set-id bits that the mode
        // then puts back.
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not allowed for this user: the new file is the user's own.
        }
        if (fchmod(fd, old.st_mode & 07777) != 0) {
            // A file system without modes: the default one stays.
        }
    }
    used_ = 0;
    bool ok = true;
    const auto text = [&](std::string_view piece) {
        ok = ok && put(piece.data(), piece.size(), fd);
    };
    const auto program = [&](std::string_view key, const Program& lines) {
        char digits[21];
        text(key);
        text(" ");
        text(Decimal(lines.size(), digits));
        text("\n");
        for (const auto& [number, line] : lines) {
            text(Decimal(number, digits));
            text(" ");
            for (const char c : line) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte >= ' ' && byte <= '~' && byte != '\\') {
                    ok = ok && put(&c, 1, fd);
                } else {
                    const char escaped[4] = {'\\', 'x', HexDigits[byte >> 4], HexDigits[byte & 15]};
                    ok = ok && put(escaped, sizeof escaped, fd);
                }
            }
            text("\n");
        }
    };
    text(Magic);
    text("\n");
    text(MarkKey);
    text(memory.run_at_power_on ? "yes\n" : "no\n");
    program("program", memory.program);
    program("saved", memory.saved);
    ok = ok && flush(fd) && fsync(fd) == 0;
    if (!ok) {
        Compose(error_, sizeof error_, {"cannot write the state file '", shown_, "': ", ErrorText(errno)});
        ::close(fd);
        unlink(temporary_);
        errno = saved_errno;
        return false;
    }
    if (::close(fd) != 0) {
        Compose(error_, sizeof error_, {"cannot write the state file '", shown_, "': ", ErrorText(errno)});
        unlink(temporary_);
        errno = saved_errno;
        return false;
    }
    if (rename(temporary_, target_) != 0) {
        Compose(error_, sizeof error_, {"cannot replace the state file '", shown_, "' ('", target_, "'): ", ErrorText(errno)});
        unlink(temporary_);
        errno = saved_errno;
        return false;
    }
    // The rename lasts across a power cut once the folder is synced.
    const int folder = ::open(folder_, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        ::close(folder);
    }
    errno = saved_errno;
    return true;
}

bool save_state(const std::string& path, const Memory& memory, std::string& error) {
    StateFile file;
    if (!file.prepare(path, error)) {
        return false;
    }
    if (!file.save(memory)) {
        error = file.error();
        return false;
    }
    return true;
}

}  // namespace gameboy
