// Ctrl-C, Ctrl-Break and SIGTERM through the C runtime, whose handler for
// the first two runs on a thread the console starts for it. Each handler
// caught runs before those caught earlier, as POSIX handlers that pass a
// signal on to the disposition before them do.
#include "platform/ending_signals.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/windows/wide_names.h"

namespace {

constexpr int Signals[] = {SIGINT, SIGBREAK, SIGTERM};

constexpr int MostHandlers = 4;
void (*Handlers[MostHandlers])(int) = {};
int HandlerCount = 0;

// A handler that returns has deferred the signal to the program's own
// thread, which passes it on when it is done: this thread waits for the end.
void OnSignal(int signal_number) {
    if (HandlerCount == 0) {
        pass_ending_signal_on(nullptr, signal_number);
    }
    Handlers[HandlerCount - 1](signal_number);
    for (;;) {
        Sleep(INFINITE);
    }
}

}  // namespace

void catch_ending_signals(void (*handler)(int)) {
    if (HandlerCount == MostHandlers) {
        return;
    }
    Handlers[HandlerCount++] = handler;
    if (HandlerCount == 1) {
        for (const int signal_number : Signals) {
            signal(signal_number, OnSignal);
        }
    }
}

void pass_ending_signal_on(void (*handler)(int), int signal_number) {
    for (int i = HandlerCount - 1; i > 0; i--) {
        if (Handlers[i] == handler) {
            Handlers[i - 1](signal_number);
            break;
        }
    }
    // The end the signal gives without a handler: the C runtime's status 3.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    _exit(3);
}

const char* error_text_in_handler(int error) {
    return strerror(error);
}

int create_file_descriptor(const char* name) {
    return _wopen(wide_name(name).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}
