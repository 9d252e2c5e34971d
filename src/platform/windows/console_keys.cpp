#include "platform/windows/console_keys.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/key_decoder.h"

namespace {

HANDLE Input = INVALID_HANDLE_VALUE;

// The codes not yet handed out. A thread of their own fills them under the
// lock from the console or from input that cannot be asked without waiting;
// a pipe's bytes are read by the program's own thread. Never destroyed: that
// thread may still take a key while the program ends.
std::mutex& Lock = *new std::mutex;
std::condition_variable& Arrived = *new std::condition_variable;
std::deque<unsigned char>& Codes = *new std::deque<unsigned char>;

// The PC's extended code of a key that gives no character, 0 for a key
// that has none (Shift, Ctrl and their kind).
unsigned char ExtendedCode(WORD key, bool shift) {
    if (key >= VK_F1 && key <= VK_F10) {
        return static_cast<unsigned char>(KeyF1 + (key - VK_F1));
    }
    switch (key) {
        case VK_F11: return KeyF11;
        case VK_F12: return KeyF12;
        case VK_HOME: return KeyHome;
        case VK_UP: return KeyUp;
        case VK_PRIOR: return KeyPageUp;
        case VK_LEFT: return KeyLeft;
        case VK_RIGHT: return KeyRight;
        case VK_END: return KeyEnd;
        case VK_DOWN: return KeyDown;
        case VK_NEXT: return KeyPageDown;
        case VK_INSERT: return KeyInsert;
        case VK_DELETE: return KeyDelete;
        case VK_TAB: return shift ? KeyShiftTab : 0;
        default: return 0;
    }
}

void TakeKeyEvent(const KEY_EVENT_RECORD& key) {
    if (!key.bKeyDown) {
        return;
    }
    const wchar_t character = key.uChar.UnicodeChar;
    const bool shift = (key.dwControlKeyState & SHIFT_PRESSED) != 0;
    for (WORD repeat = 0; repeat < (key.wRepeatCount == 0 ? 1 : key.wRepeatCount); repeat++) {
        if (key.wVirtualKeyCode == VK_ESCAPE) {
            Codes.push_back(27);
        } else if (const unsigned char extended = ExtendedCode(key.wVirtualKeyCode, shift);
                   extended != 0 && (character == 0 || key.wVirtualKeyCode == VK_DELETE ||
                                     (key.wVirtualKeyCode == VK_TAB && shift))) {
            Codes.push_back(0);
            Codes.push_back(extended);
        } else if (character != 0 && (character < 0xD800 || character > 0xDFFF)) {
            char bytes[4];
            const int n = WideCharToMultiByte(CP_UTF8, 0, &character, 1, bytes, sizeof bytes, nullptr, nullptr);
            for (int i = 0; i < n; i++) {
                Codes.push_back(static_cast<unsigned char>(bytes[i]));
            }
        }
    }
}

// The console's key events, read by a thread of their own as they come:
// a look for a key is then no call to the console, which takes hundreds of
// microseconds under wine (a round trip to its console process), and
// terminal mode looks once for every byte it takes from the cable.
void ReadConsoleEvents() {
    for (;;) {
        INPUT_RECORD records[32];
        DWORD got = 0;
        if (!ReadConsoleInputW(Input, records, 32, &got)) {
            return;  // the console has gone: no key comes any more
        }
        const std::lock_guard<std::mutex> hold(Lock);
        for (DWORD i = 0; i < got; i++) {
            if (records[i].EventType == KEY_EVENT) {
                TakeKeyEvent(records[i].Event.KeyEvent);
            }
        }
        if (!Codes.empty()) {
            Arrived.notify_all();
        }
    }
}

// A pipe whose bytes PeekNamedPipe tells: each byte one key, read on this
// thread as soon as it is there. False when the pipe cannot be asked (wine
// cannot ask a POSIX pipe): a thread of its own then reads it.
bool Peekable = false;
bool Ended = false;

void TakeBytes(const unsigned char* bytes, DWORD got) {
    Codes.insert(Codes.end(), bytes, bytes + got);
}

// Reads what the pipe holds, without waiting; false once it has ended.
bool TakePipeBytes() {
    DWORD waiting = 0;
    if (!PeekNamedPipe(Input, nullptr, 0, nullptr, &waiting, nullptr)) {
        Ended = true;  // its writer has gone
        return false;
    }
    if (waiting > 0) {
        unsigned char bytes[64];
        DWORD got = 0;
        if (ReadFile(Input, bytes, waiting < sizeof bytes ? waiting : sizeof bytes, &got, nullptr) && got > 0) {
            TakeBytes(bytes, got);
        }
    }
    return true;
}

// Anything else: each byte one key, read by a thread of its own as it comes.
void ReadBytes() {
    for (;;) {
        unsigned char bytes[64];
        DWORD got = 0;
        if (!ReadFile(Input, bytes, sizeof bytes, &got, nullptr) || got == 0) {
            return;  // its end: no key comes any more
        }
        const std::lock_guard<std::mutex> hold(Lock);
        TakeBytes(bytes, got);
        Arrived.notify_all();
    }
}

}  // namespace

void console_keys_start(HANDLE input, bool console) {
    Input = input;
    if (console) {
        // The first wait on the input puts the console in its key mode before
        // the first key can echo.
        WaitForSingleObject(Input, 0);
        std::thread(ReadConsoleEvents).detach();
    } else if (input != INVALID_HANDLE_VALUE && input != nullptr) {
        DWORD waiting = 0;
        Peekable = GetFileType(input) == FILE_TYPE_PIPE && PeekNamedPipe(input, nullptr, 0, nullptr, &waiting, nullptr);
        if (!Peekable) {
            std::thread(ReadBytes).detach();
        }
    }
}

bool console_key_waiting() {
    if (Peekable) {
        return !Codes.empty() || (!Ended && TakePipeBytes() && !Codes.empty());
    }
    const std::lock_guard<std::mutex> hold(Lock);
    return !Codes.empty();
}

int console_next_key() {
    if (Peekable) {
        while (!console_key_waiting()) {
            if (Ended) {
                for (;;) {
                    Sleep(INFINITE);
                }
            }
            // Waits for the next byte itself.
            unsigned char byte = 0;
            DWORD got = 0;
            if (ReadFile(Input, &byte, 1, &got, nullptr) && got == 1) {
                TakeBytes(&byte, 1);
            } else {
                Ended = true;
            }
        }
        const int code = Codes.front();
        Codes.pop_front();
        return code;
    }
    std::unique_lock<std::mutex> hold(Lock);
    Arrived.wait(hold, [] { return !Codes.empty(); });
    const int code = Codes.front();
    Codes.pop_front();
    return code;
}
