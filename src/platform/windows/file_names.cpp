#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/windows/wide_names.h"

// A device (NUL, CON, COM3) or a named pipe (\\.\pipe\name) is taken as
// it stands; so is any name with a dot.
bool takes_default_extension(const char* name) {
    if (strchr(name, '.') != nullptr) {
        return false;
    }
    const HANDLE file = CreateFileW(wide_name(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return true;
    }
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE;
}
