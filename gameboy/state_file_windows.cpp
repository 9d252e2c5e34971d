// The state file's keeper on Windows: the same file, locked by LockFileEx on
// a lock file beside it that holds the locking process's id, and replaced
// whole by MoveFileExW. Names are UTF-8 here and UTF-16 to the system.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "gameboy/state_file.h"
#include "keeper_text.h"
#include "state_format.h"
#include "state_keeper.h"

namespace gameboy {

namespace {

// The length -1 makes both calls count the terminating null, so the size for "ab" is 3 and the
// last resize brings it back to 2. A name that cannot be converted comes back empty.
std::wstring Wide(const char* utf8) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (size <= 0) {
        return L"";
    }
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), size);
    wide.resize(static_cast<size_t>(size - 1));
    return wide;
}

// The last error as the C library's text for its errno, so that a message
// reads as it does on POSIX.
const char* LastErrorText(char* /*text*/, size_t /*size*/) {
    // Codes the switch does not list are reported as a general I/O error. The parameters go
    // unused: the text is strerror's own, which a later strerror call may overwrite, so callers
    // copy it into their message at once.
    int error = EIO;
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            error = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            error = EACCES;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            error = ENOSPC;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            error = EEXIST;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            error = ENAMETOOLONG;
            break;
        default:
            break;
    }
    return strerror(error);
}

// Reads the thread's last error, so it has to run before any other system call, a CloseHandle
// included, can change that.
std::string SystemError(const std::string& what, const std::string& path) {
    char text[256];
    return what + " " + quoted(path) + ": " + LastErrorText(text, sizeof text);
}

// Only a folder is turned down. Attributes that cannot be read, for whatever reason, count as
// missing, and the open that follows then reports the real error.
bool IsRegularOrMissing(const char* path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ReadWholeFile(const std::string& path, std::string& text, std::string& error, bool& missing) {
    missing = false;
    // Sharing all three kinds of access keeps this read from locking out a process that opens the
    // file to write or delete it.
    const HANDLE file = CreateFileW(Wide(path.c_str()).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A missing file and a missing folder both mean that nothing is there; with any other code
        // missing stays false. Reading the code does not clear it, so SystemError still finds it.
        missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        error = SystemError("cannot read", path);
        return false;
    }
    text.clear();
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            error = SystemError("cannot read", path);
            CloseHandle(file);
            return false;
        }
        // At the end of the file ReadFile succeeds with zero bytes; that, not an error, ends the
        // loop.
        if (got == 0) {
            break;
        }
        text.append(buffer, got);
    }
    CloseHandle(file);
    return true;
}

// The state file's text on its way into file.
class FileWriter final : public BufferedStateSink {
public:
    FileWriter(HANDLE file, char* buffer, size_t size) : BufferedStateSink(buffer, size), file_(file) {}

private:
    bool write_out(const char* bytes, size_t size) override {
        DWORD written = 0;
        // A short write counts as a failure here; nothing retries the rest.
        return WriteFile(file_, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
    }

    const HANDLE file_;
};

// A process that still runs: one that OpenProcess finds and that has no
// exit code yet.
bool Alive(DWORD pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        // Access denied still proves that a process with this id exists, so it counts as running
        // and its files are left alone.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

// Removes name.tmp-PID files in folder whose process is gone.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
    const std::string prefix = name + TemporaryMark;
    WIN32_FIND_DATAW found;
    // The search ignores case and may match short 8.3 names too, so the loop compares the prefix
    // again. When nothing matches or the folder cannot be searched, there is nothing to remove.
    const HANDLE search = FindFirstFileW(Wide((folder + "\\" + prefix + "*").c_str()).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        // One UTF-16 unit takes at most 3 bytes in UTF-8, so the 260 units of a found name need no
        // more than 780 of these 1040 bytes.
        char entry[MAX_PATH * 4];
        WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, entry, sizeof entry, nullptr, nullptr);
        const std::string_view entry_name = entry;
        uint64_t pid = 0;
        // For the name "game" an entry "game.tmp-4242" leaves "4242" to parse. Entries with
        // anything but a process id there are kept, and so is this process's own temporary file.
        if (entry_name.substr(0, prefix.size()) != prefix ||
            !parse_decimal(entry_name.substr(prefix.size()), 0xFFFFFFFF, pid) || pid == 0 ||
            pid == GetCurrentProcessId() || Alive(static_cast<DWORD>(pid))) {
            continue;
        }
        DeleteFileW(Wide((folder + "\\" + std::string(entry_name)).c_str()).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// The folder part of path ("." when it has none), either slash a separator.
bool FolderOf(const char* path, char* folder, size_t size) {
    const char* slash = nullptr;
    for (const char* c = path; *c != '\0'; c++) {
        if (*c == '/' || *c == '\\') {
            slash = c;
        }
    }
    if (slash == nullptr) {
        return compose(folder, size, {"."});
    }
    // "saves\game" gives length 5, "saves"; a slash that starts the path is itself the folder. The
    // check below adds 1 for the terminating null.
    const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length + 1 > size) {
        return false;
    }
    memcpy(folder, path, length);
    folder[length] = '\0';
    return true;
}

}  // namespace

bool read_state(const std::string& path, Memory& memory, std::string& error, bool& missing) {
    std::string text;
    // The text is parsed only after a complete read. A file that is there but does not parse
    // returns false with missing still false.
    return ReadWholeFile(path, text, error, missing) && take_state_text(path, text, memory, error);
}

// Windows programs meet no symbolic link of the kind a POSIX path has: the
// name is the file.
std::string file_behind(const std::string& path) {
    return path;
}

StateFile::~StateFile() {
    close();
}

// Fills the fixed name buffers that open(), save() and close() work from, so it has to succeed
// before save(); it takes no lock itself.
bool StateFile::prepare(const std::string& path, std::string& error) {
    char pid[21];
    // The order matters: the temporary and lock names and the folder are built from target_, which
    // the second compose fills. The 21 bytes of pid hold the 20 digits of the largest 64-bit
    // number and a null.
    if (!compose(shown_, sizeof shown_, {path.c_str()}) || !compose(target_, sizeof target_, {path.c_str()}) ||
        !compose(temporary_, sizeof temporary_,
                 {target_, TemporaryMark, decimal_text(static_cast<uint64_t>(GetCurrentProcessId()), pid)}) ||
        !compose(lock_, sizeof lock_, {target_, LockMark}) || !FolderOf(target_, folder_, sizeof folder_)) {
        error = "the state file's name " + quoted(path) + " is too long";
        return false;
    }
    if (!IsRegularOrMissing(target_)) {
        error = "the state file " + quoted(path) + " is not a regular file";
        return false;
    }
    return true;
}

bool StateFile::open(const std::string& path, std::string& error) {
    // Comes before prepare(), which overwrites lock_: close() still needs the old name to delete
    // the earlier lock file.
    close();
    if (!prepare(path, error)) {
        return false;
    }
    const std::wstring lock = Wide(lock_);
    // The lock file may be opened by all, so that a second process can read
    // who holds it, and removed while open, so that its holder removes it at
    // close; a file being removed meanwhile refuses to open: try again.
    for (int attempt = 0; attempt < 100; attempt++) {
        // OPEN_ALWAYS also takes a lock file left behind by a process that ended. The lock on its
        // first byte marks the state file as in use, not the lock file's existence.
        const HANDLE file = CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            // The last of the 100 attempts does not wait again but reports the system's error.
            if (GetLastError() == ERROR_ACCESS_DENIED && attempt < 99) {
                Sleep(1);
                continue;
            }
            error = "cannot lock the state file " + quoted(path) + ": " + SystemError("cannot make", lock_);
            return false;
        }
        OVERLAPPED whole{};
        // Locks just byte 0 and fails at once instead of waiting. Windows refuses other handles a
        // read of locked bytes, so the id has to lie outside it.
        if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
            // The holder wrote its process id past the locked byte.
            char text[16] = "";
            DWORD got = 0;
            OVERLAPPED at{};
            at.Offset = 1;
            ReadFile(file, text, sizeof text - 1, &got, &at);
            text[got] = '\0';
            CloseHandle(file);
            uint64_t holder = 0;
            // The id ends at the newline, so "4242\n" parses as 4242. When no id can be read, or
            // its process is gone, the attempt is repeated.
            if (parse_decimal(std::string_view(text, strcspn(text, "\n")), 0xFFFFFFFF, holder) &&
                Alive(static_cast<DWORD>(holder))) {
                error = "the state file " + quoted(path) + " is in use by process " + std::to_string(holder);
                return false;
            }
            Sleep(1);
            continue;  // its holder is ending
        }
        char pid[21];
        // The leading space fills the locked byte: process 4242 writes " 4242\n", and a reader
        // starting at offset 1 gets "4242\n".
        const std::string id = std::string(" ") + decimal_text(GetCurrentProcessId(), pid) + "\n";
        DWORD written = 0;
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        WriteFile(file, id.data(), static_cast<DWORD>(id.size()), &written, nullptr);
        // Cuts off what a longer id from an earlier holder would leave behind the new one.
        SetEndOfFile(file);
        // On success the descriptor owns the handle, and _close ends both. On failure the handle
        // is still ours to close, and the negative lock_fd_ keeps close() from doing anything.
        lock_fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
        if (lock_fd_ < 0) {
            CloseHandle(file);
            error = "cannot lock the state file " + quoted(path);
            return false;
        }
        const std::string target = target_;
        const size_t slash = target.find_last_of("/\\");
        RemoveStaleTemporaries(folder_, slash == std::string::npos ? target : target.substr(slash + 1));
        return true;
    }
    error = "cannot lock the state file " + quoted(path);
    return false;
}

void StateFile::close() {
    if (lock_fd_ < 0) {
        return;
    }
    // Deleted while the lock is still held: once it is released, another process may have locked
    // the file under this name, and the delete would hit that one.
    DeleteFileW(Wide(lock_).c_str());
    _close(lock_fd_);  // and the handle with it
    lock_fd_ = -1;
}

// Writes a temporary file beside the target and moves it over the target only when complete, so a
// failure before the move leaves the old state as it was. It needs prepare() but does not check
// for the lock; save_state() calls it without open().
bool StateFile::save(const Memory& memory) {
    const int saved_errno = errno;
    if (!IsRegularOrMissing(target_)) {
        compose(error_, sizeof error_, {"the state file '", shown_, "' is not a regular file"});
        return false;
    }
    char text[256];
    const std::wstring temporary = Wide(temporary_);
    // Share mode 0 keeps others from opening the half-written file, and CREATE_ALWAYS empties a
    // leftover of the same name.
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        compose(error_, sizeof error_, {"cannot write the state file '", shown_, "': ", LastErrorText(text, sizeof text)});
        return false;
    }
    FileWriter writer(file, buffer_, sizeof buffer_);
    // writer.flush() hands the buffered rest to the system, and FlushFileBuffers then forces it to
    // disk, so the move never puts unwritten data under the target's name.
    const bool ok = print_state(memory, writer) && writer.flush() && FlushFileBuffers(file);
    if (!ok) {
        // The message comes first, since the cleanup may change the last error. The handle must be
        // closed before the delete, which share mode 0 would otherwise refuse.
        compose(error_, sizeof error_, {"cannot write the state file '", shown_, "': ", LastErrorText(text, sizeof text)});
        CloseHandle(file);
        DeleteFileW(temporary.c_str());
        return false;
    }
    CloseHandle(file);
    // Without the replace flag every save over an existing file would fail; write-through makes
    // the call return only once the move has reached the disk.
    if (!MoveFileExW(temporary.c_str(), Wide(target_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        compose(error_, sizeof error_,
                {"cannot replace the state file '", shown_, "' ('", target_, "'): ", LastErrorText(text, sizeof text)});
        DeleteFileW(temporary.c_str());
        return false;
    }
    errno = saved_errno;
    return true;
}

}  // namespace gameboy
