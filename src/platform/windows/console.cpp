// The console on Windows: key mode while the program runs, and the modes it
// had given back at exit and when Ctrl-C or Ctrl-Break ends the program.
#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/windows/console_keys.h"
#include "platform/windows/wide_names.h"
#include "platform/ending_signals.h"

namespace {

constinit bool started = false;
HANDLE Input = INVALID_HANDLE_VALUE;
DWORD OriginalInputMode = 0;
bool KeyMode = false;

// The block that standard output is written in when it is not a console.
char output_block[512];

void RestoreConsole() {
    if (KeyMode) {
        SetConsoleMode(Input, OriginalInputMode);
    }
}

// Ctrl-C and Ctrl-Break end the program, as on a terminal, once the console
// has its modes back.
void RestoreOnSignal(int signal_number) {
    RestoreConsole();
    pass_ending_signal_on(RestoreOnSignal, signal_number);
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

}  // namespace

void open_closed_standard_streams() {
    for (int fd = 0; fd <= 2; fd++) {
        if (_get_osfhandle(fd) == -1 || _get_osfhandle(fd) == -2) {
            const int null_fd = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
            if (null_fd >= 0 && null_fd != fd) {
                _dup2(null_fd, fd);
                _close(null_fd);
            }
        }
        _setmode(fd, _O_BINARY);
    }
}

void console_start() {
    if (started) {
        return;
    }
    started = true;
    open_closed_standard_streams();
    if (_isatty(1)) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(stdout, output_block, _IOFBF, sizeof output_block);
    }
    Input = GetStdHandle(STD_INPUT_HANDLE);
    const bool console = IsConsole(Input);
    if (console && GetConsoleMode(Input, &OriginalInputMode)) {
        // Keys one at a time, without echo; Ctrl-C stays the console's.
        const DWORD keys = (OriginalInputMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                           ENABLE_PROCESSED_INPUT;
        KeyMode = SetConsoleMode(Input, keys) != 0;
        if (KeyMode) {
            std::atexit(RestoreConsole);
            catch_ending_signals(RestoreOnSignal);
        }
    }
    console_keys_start(Input, console);
}

int kbhit() {
    return console_key_waiting() ? 1 : 0;
}

int getch() {
    return console_next_key();
}

bool error_stream_is_terminal() {
    return _isatty(2) != 0;
}


void program_arguments_in_utf8(int* argc, char*** argv) {
    utf8_arguments(argc, argv);
}
