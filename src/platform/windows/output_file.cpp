// The upload's file on Windows: written beside its name and moved over it
// by MoveFileExW, which replaces a file where rename() refuses to.
#include "platform/output_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/ending_signals.h"
#include "platform/windows/wide_names.h"

namespace {

std::wstring Target;  // the name the file gets when kept
std::wstring Beside;  // the file written beside it; empty: written straight
bool Regular = false;
// A folder that takes no file beside: the listing goes to a temporary file
// of the system's, written over the old file when kept.
bool OverOld = false;

// The name of the file beside, for Ctrl-C and Ctrl-Break, whose handler runs
// on a thread of its own: removed (the file goes when the program's handle
// on it closes, at its end) before the signal is handed on.
wchar_t BesideOnSignal[MAX_PATH * 4 + 32] = L"";

HANDLE HandleOf(FILE* fp) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
}

void RemoveBeside() {
    BesideOnSignal[0] = L'\0';
    if (!Beside.empty()) {
        DeleteFileW(Beside.c_str());
        Beside.clear();
    }
}

// A made file that a failed run leaves is removed at exit, wherever the
// program ends.
void RemoveBesideAtExit() {
    RemoveBeside();
}

void RemoveOnSignal(int signal_number) {
    if (BesideOnSignal[0] != L'\0') {
        DeleteFileW(BesideOnSignal);
    }
    pass_ending_signal_on(RemoveOnSignal, signal_number);
}

void NoteBeside() {
    static bool caught = false;
    if (!caught) {
        catch_ending_signals(RemoveOnSignal);
        caught = true;
    }
    const size_t n = Beside.size() < MAX_PATH * 4 + 31 ? Beside.size() : 0;
    BesideOnSignal[n] = L'\0';
    Beside.copy(BesideOnSignal, n);
}

// The file itself, written from its start.
FILE* OpenStraight(const std::wstring& name) {
    return _wfopen(name.c_str(), L"wb");
}


// Writes the listing in fp, up to its position, over the target.
bool WriteOverOld(FILE* fp) {
    const long long size = _ftelli64(fp);
    FILE* target = size < 0 ? nullptr : _wfopen(Target.c_str(), L"wb");
    if (target == nullptr) {
        return false;
    }
    rewind(fp);
    char block[65536];
    long long left = size;
    bool written = true;
    while (left > 0 && written) {
        const size_t n = fread(block, 1, left < static_cast<long long>(sizeof block) ? static_cast<size_t>(left) : sizeof block, fp);
        written = n > 0 && fwrite(block, 1, n, target) == n;
        left -= static_cast<long long>(n);
    }
    written = fflush(target) == 0 && FlushFileBuffers(HandleOf(target)) && written;
    return fclose(target) == 0 && written;
}

}  // namespace

FILE* output_file_open(const char* name, bool* restartable) {
    static const bool at_exit = std::atexit(RemoveBesideAtExit) == 0;
    (void)at_exit;
    Beside.clear();
    Regular = false;
    OverOld = false;
    *restartable = false;
    const std::wstring wide = wide_name(name);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return nullptr;
    }
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        errno = EACCES;
        return nullptr;  // a file that may not be written is not replaced either
    }
    // A device (NUL, CON, a COM port) is written straight.
    if (FILE* probe = exists ? _wfopen(wide.c_str(), L"rb") : nullptr) {
        const bool disk = GetFileType(HandleOf(probe)) == FILE_TYPE_DISK;
        fclose(probe);
        if (!disk) {
            return OpenStraight(wide);
        }
    }
    wchar_t full[MAX_PATH * 4];
    wchar_t* base = nullptr;
    const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH * 4, full, &base);
    if (length == 0 || length >= MAX_PATH * 4 || base == nullptr) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    Target = full;
    const std::wstring folder(full, static_cast<size_t>(base - full));
    // ".name.NUMBER" in the target's folder, a number no other file has.
    FILE* fp = nullptr;
    for (unsigned attempt = 0; attempt < 100 && fp == nullptr; attempt++) {
        Beside = folder + L"." + base + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
        // Shared for removal alone, so that Ctrl-C's handler can remove it.
        const HANDLE file = CreateFileW(Beside.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            break;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
        fp = fd >= 0 ? _fdopen(fd, "w+b") : nullptr;
        if (fp == nullptr) {
            if (fd >= 0) {
                _close(fd);
            } else {
                CloseHandle(file);
            }
            DeleteFileW(Beside.c_str());
        }
        break;
    }
    if (fp == nullptr) {
        // No room beside it (a folder that may not be written): the old
        // file stays as it is until the listing is whole.
        Beside.clear();
        fp = tmpfile();
        OverOld = fp != nullptr;
    }
    if (fp != nullptr) {
        Regular = true;
        *restartable = true;
        if (!Beside.empty()) {
            NoteBeside();
        }
    }
    return fp;
}

int output_file_keep(FILE* fp) {
    if (OverOld) {
        OverOld = false;
        const bool written = fflush(fp) == 0 && WriteOverOld(fp);
        fclose(fp);
        if (!written) {
            errno = EIO;
        }
        return written ? 0 : -1;
    }
    bool written = fflush(fp) == 0;
    if (Regular) {
        const long long at = _ftelli64(fp);
        written = written && at >= 0 && _chsize_s(_fileno(fp), at) == 0;
        written = written && FlushFileBuffers(HandleOf(fp));
    }
    written = fclose(fp) == 0 && written;
    if (Beside.empty()) {
        return written ? 0 : -1;
    }
    if (!written ||
        !MoveFileExW(Beside.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        RemoveBeside();
        errno = EACCES;
        return -1;
    }
    Beside.clear();
    BesideOnSignal[0] = L'\0';
    return 0;
}

void output_file_drop(FILE* fp) {
    OverOld = false;
    fclose(fp);
    RemoveBeside();
}
