// Whether two names lead to one file, on Windows: the volume and the file's
// index when both are there, the full paths compared as the system compares
// names (without case) when neither is.
#include <windows.h>

#include "platform/windows/wide_names.h"
#include "same_file.h"

namespace {

bool Identity(const std::wstring& name, BY_HANDLE_FILE_INFORMATION& info) {
    const HANDLE file = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return known;
}

std::wstring FullPath(const std::wstring& name) {
    wchar_t full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(name.c_str(), MAX_PATH * 4, full, nullptr);
    return length == 0 || length >= MAX_PATH * 4 ? name : std::wstring(full);
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    const std::wstring wide_a = wide_name(a.c_str());
    const std::wstring wide_b = wide_name(b.c_str());
    BY_HANDLE_FILE_INFORMATION info_a;
    BY_HANDLE_FILE_INFORMATION info_b;
    const bool a_exists = Identity(wide_a, info_a);
    const bool b_exists = Identity(wide_b, info_b);
    if (a_exists && b_exists) {
        return info_a.dwVolumeSerialNumber == info_b.dwVolumeSerialNumber &&
               info_a.nFileIndexHigh == info_b.nFileIndexHigh && info_a.nFileIndexLow == info_b.nFileIndexLow;
    }
    return !a_exists && !b_exists &&
           CompareStringOrdinal(FullPath(wide_a).c_str(), -1, FullPath(wide_b).c_str(), -1, TRUE) == CSTR_EQUAL;
}
