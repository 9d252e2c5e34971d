// The download's file on Windows: a file, or a pipe whose bytes are waited
// for together with the keyboard.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "platform/held_signals.h"
#include "platform/platform.h"
#include "platform/windows/wide_names.h"

namespace {

HANDLE HandleOf(FILE* fp) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
}

bool IsPipe(FILE* fp) {
    return GetFileType(HandleOf(fp)) == FILE_TYPE_PIPE;
}

// The download's file as it was when opened: its size and its time of last
// writing, to tell whether another program writes it meanwhile.
FILE* Opened = nullptr;
LARGE_INTEGER OpenedSize{};
FILETIME OpenedWritten{};

bool SizeAndTime(FILE* fp, LARGE_INTEGER& size, FILETIME& written) {
    const HANDLE file = HandleOf(fp);
    return GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) &&
           GetFileTime(file, nullptr, nullptr, &written);
}

}  // namespace

FILE* download_file_open(const char* name) {
    const DWORD attributes = GetFileAttributesW(wide_name(name).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return nullptr;
    }
    FILE* fp = open_named_file(name, L"rb");
    if (fp != nullptr && IsPipe(fp)) {
        // Read a byte at a time, so that what the pipe holds tells what is
        // waiting.
        setvbuf(fp, nullptr, _IONBF, 0);
    }
    if (fp != nullptr) {
        Opened = SizeAndTime(fp, OpenedSize, OpenedWritten) ? fp : nullptr;
    }
    return fp;
}

long long regular_file_size(FILE* fp) {
    const HANDLE file = HandleOf(fp);
    LARGE_INTEGER size;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        return -1;
    }
    return size.QuadPart;
}

int read_file_byte(FILE* fp) {
    if (IsPipe(fp)) {
        const HANDLE pipe = HandleOf(fp);
        for (;;) {
            DWORD waiting = 0;
            if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0) {
                break;  // a byte, or the pipe's end, which fgetc tells
            }
            if (kbhit() || ending_signal_waiting()) {
                return FileKeyWaiting;
            }
            Sleep(1);
        }
    }
    return fgetc(fp);
}

bool download_file_changed(FILE* fp) {
    LARGE_INTEGER size;
    FILETIME written;
    return fp == Opened && SizeAndTime(fp, size, written) &&
           (size.QuadPart != OpenedSize.QuadPart || CompareFileTime(&written, &OpenedWritten) != 0);
}
