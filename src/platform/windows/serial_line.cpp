// The serial line to a bridge board on Windows: a COM port (COM3, or
// \\.\COM12) or any path the system opens as one.
//
// A read waits for its first byte with a total timeout alone, then takes
// what ClearCommError says is waiting: the timeouts that should return as
// soon as a byte is there are not honoured everywhere (wine waits their
// whole time).
#include "platform/serial_line.h"
#include "platform/serial_line_errors.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>

#include "platform/device_in_use.h"
#include "platform/platform.h"
#include "platform/windows/wide_names.h"

namespace {

HANDLE Line = INVALID_HANDLE_VALUE;
std::string LineName;
DWORD TimeoutSet = MAXDWORD - 1;  // the total read timeout the line has now
bool ClosedAtExit = false;        // CloseLine is registered with atexit
HANDLE Claim = nullptr;           // the named object that holds the line for this program
// The line's settings before this program set them: it gets them back when
// it is closed.
DCB Original{};

// "COM3" names the port; the system reaches ports above COM9 only by their
// device name, and takes that for the first nine too.
std::wstring DeviceName(const char* device) {
    const bool com = (device[0] == 'C' || device[0] == 'c') && (device[1] == 'O' || device[1] == 'o') &&
                     (device[2] == 'M' || device[2] == 'm') && device[3] >= '1' && device[3] <= '9' &&
                     strspn(device + 3, "0123456789") == strlen(device + 3);
    return (com ? L"\\\\.\\" : L"") + wide_name(device);
}

// One ravlo at a time on a line: a named object for the device, which the
// first program to open it holds until it closes it. The system keeps a COM
// port to one program anyway; a device that is no COM port (a POSIX one
// under wine) is kept so by this alone.
bool ClaimLine(const std::wstring& device) {
    std::wstring name = L"Local\\ravlo-serial-line-";
    for (const wchar_t c : device) {
        name += c == L'\\' ? L'/' : static_cast<wchar_t>(towupper(c));
    }
    const HANDLE claim = CreateMutexW(nullptr, FALSE, name.c_str());
    if (claim == nullptr) {
        return true;  // no object to be had: the line is used unclaimed
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(claim);
        return false;
    }
    Claim = claim;
    return true;
}

void CloseLine() {
    if (Claim != nullptr) {
        CloseHandle(Claim);
        Claim = nullptr;
    }
    if (Line == INVALID_HANDLE_VALUE) {
        return;
    }
    SetCommState(Line, &Original);
    CloseHandle(Line);
    Line = INVALID_HANDLE_VALUE;
}

// While set, a line that fails is closed and taken as gone.
bool Survive = false;

// The line failed (the board was unplugged): closed when it may be gone,
// else the program ends with the message a Linux line gives, an I/O error.
void LineFailed() {
    if (Survive) {
        CloseLine();
        return;
    }
    fail_line_failed(LineName.c_str(), strerror(EIO));
}

// Waits at most ms for the first byte of a read; MAXDWORD: not at all.
bool SetReadTimeout(DWORD ms) {
    if (ms == TimeoutSet) {
        return true;
    }
    COMMTIMEOUTS timeouts{};
    if (ms == MAXDWORD) {
        timeouts.ReadIntervalTimeout = MAXDWORD;
    } else {
        timeouts.ReadTotalTimeoutConstant = ms;
    }
    if (!SetCommTimeouts(Line, &timeouts)) {
        return false;
    }
    TimeoutSet = ms;
    return true;
}

// The bytes waiting; false when the line failed.
bool Waiting(DWORD& waiting) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(Line, &errors, &status)) {
        LineFailed();
        return false;
    }
    waiting = status.cbInQue;
    return true;
}

// Sets the line up raw at the rate, eight bits, no parity, no flow control;
// false when it is no serial line (GetCommState) or takes no such set-up.
bool SetUp(HANDLE handle, unsigned long baud, bool& serial) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    serial = GetCommState(handle, &dcb) != 0;
    if (!serial) {
        return false;
    }
    const DCB original = dcb;
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(handle, &dcb)) {
        return false;
    }
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    Original = original;
    Line = handle;
    TimeoutSet = MAXDWORD - 1;
    return true;
}

// Opens the device held for this program; INVALID_HANDLE_VALUE with the
// system's error when it cannot, after the program has ended for a device
// in use.
HANDLE OpenHeld(const char* device) {
    if (!ClaimLine(DeviceName(device))) {
        fail_device_in_use(device, 0, "");
    }
    const HANDLE handle =
        CreateFileW(DeviceName(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
            // A COM port is opened by one program at a time, and Windows
            // does not say by which.
            fail_device_in_use(device, 0, "");
        }
        CloseHandle(Claim);
        Claim = nullptr;
        SetLastError(error);
    }
    return handle;
}

}  // namespace

void serial_line_open(const char* device, unsigned long baud) {
    if (!ClosedAtExit) {
        ClosedAtExit = atexit(CloseLine) == 0;
    }
    CloseLine();
    LineName = device;
    const HANDLE handle = OpenHeld(device);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DEV_NOT_EXIST) {
            fail_no_such_device(device);
        }
        fail_cannot_open(device, last_error_text().c_str());
    }
    bool serial = false;
    if (!SetUp(handle, baud, serial)) {
        if (!serial) {
            fail_not_a_serial_line(device);
        }
        fail_cannot_set_up(device, last_error_text().c_str());
    }
}

void serial_line_survive_failure(bool on) {
    Survive = on;
}

bool serial_line_gone() {
    return Line == INVALID_HANDLE_VALUE;
}

bool serial_line_reopen(unsigned long baud) {
    if (Line != INVALID_HANDLE_VALUE) {
        return true;
    }
    const HANDLE handle = OpenHeld(LineName.c_str());
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool serial = false;
    if (!SetUp(handle, baud, serial)) {
        CloseHandle(handle);
        CloseHandle(Claim);
        Claim = nullptr;
        return false;
    }
    return true;
}

void serial_line_pause(int ms) {
    Sleep(static_cast<DWORD>(ms));
}

void serial_line_write(const uint8_t* bytes, int n) {
    int done = 0;
    while (done < n && Line != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        if (!WriteFile(Line, bytes + done, static_cast<DWORD>(n - done), &written, nullptr)) {
            LineFailed();
            return;
        }
        done += static_cast<int>(written);
    }
}

int serial_line_read(uint8_t* bytes, int n, int timeout_ms) {
    if (Line == INVALID_HANDLE_VALUE) {
        return -1;
    }
    DWORD got = 0;
    DWORD waiting = 0;
    if (!Waiting(waiting)) {
        return -1;
    }
    if (waiting == 0) {
        if (timeout_ms <= 0) {
            return 0;
        }
        if (!SetReadTimeout(static_cast<DWORD>(timeout_ms)) || !ReadFile(Line, bytes, 1, &got, nullptr)) {
            LineFailed();
            return -1;
        }
        if (got == 0) {
            return 0;
        }
        if (!Waiting(waiting)) {
            return -1;
        }
    }
    const DWORD more = waiting < static_cast<DWORD>(n) - got ? waiting : static_cast<DWORD>(n) - got;
    if (more > 0) {
        DWORD rest = 0;
        if (!SetReadTimeout(MAXDWORD) || !ReadFile(Line, bytes + got, more, &rest, nullptr)) {
            LineFailed();
            return -1;
        }
        got += rest;
    }
    return static_cast<int>(got);
}
