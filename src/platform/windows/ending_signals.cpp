// The ending signals on Windows: Ctrl-C, Ctrl-Break and SIGTERM through the
// C runtime, whose handler for the first two runs on a thread the console
// starts for it. Each handler caught runs before those caught earlier, as
// POSIX handlers that pass a signal on to the disposition before them do;
// and while an action holds them (hold_ending_signals), the first is kept
// for the keyboard poll and handed on when the hold ends, on the program's
// own thread, as a POSIX signal held would be.
#include "platform/ending_signals.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/held_signals.h"
#include "platform/platform.h"
#include "platform/windows/wide_names.h"

namespace {

constexpr int Signals[] = {SIGINT, SIGBREAK, SIGTERM};

constexpr int MostHandlers = 4;
void (*Handlers[MostHandlers])(int) = {};
int HandlerCount = 0;

// The hold, decided under the lock: the console's thread and the
// program's own both look at it.
std::mutex Gate;
bool Holding = false;
int Came = 0;         // the signal held, 0 for none
bool Untold = false;  // it came, and ending_signal_came has not said so

void OnSignal(int signal_number);

void CatchAll() {
    static bool caught = false;
    if (!caught) {
        caught = true;
        for (const int signal_number : Signals) {
            signal(signal_number, OnSignal);
        }
    }
}

// The handlers, from the last caught; a handler that returns has deferred
// the signal to the program's own thread, which passes it on when it is
// done: this thread waits for the end.
[[noreturn]] void RunHandlers(int signal_number) {
    if (HandlerCount == 0) {
        pass_ending_signal_on(nullptr, signal_number);
    }
    Handlers[HandlerCount - 1](signal_number);
    for (;;) {
        Sleep(INFINITE);
    }
}

void OnSignal(int signal_number) {
    // The C runtime gives the signal its default back as it delivers it: a
    // second one comes here too.
    signal(signal_number, OnSignal);
    bool held = false;
    {
        const std::lock_guard<std::mutex> hold(Gate);
        if (Holding && Came == 0) {
            Came = signal_number;
            Untold = true;
            held = true;
        }
    }
    if (held) {
        for (;;) {
            Sleep(INFINITE);  // the hold's end hands it on
        }
    }
    RunHandlers(signal_number);
}

}  // namespace

void catch_ending_signals(void (*handler)(int)) {
    if (HandlerCount == MostHandlers) {
        return;
    }
    Handlers[HandlerCount++] = handler;
    CatchAll();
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

void hold_ending_signals(bool hold) {
    CatchAll();
    int came = 0;
    {
        const std::lock_guard<std::mutex> held(Gate);
        came = Came;
        Came = 0;
        Untold = false;
        Holding = hold;
    }
    if (!hold && came != 0) {
        // What the signal would have done when it came, done now.
        RunHandlers(came);
    }
}

bool ending_signal_came() {
    const std::lock_guard<std::mutex> held(Gate);
    const bool came = Untold;
    Untold = false;
    return came;
}

bool ending_signal_waiting() {
    const std::lock_guard<std::mutex> held(Gate);
    return Untold;
}

int held_signal_wait_ms() {
    const std::lock_guard<std::mutex> held(Gate);
    return Holding ? HeldSignalLookMs : -1;
}

const char* error_text_in_handler(int error) {
    return strerror(error);
}

int create_file_descriptor(const char* name) {
    return _wopen(wide_name(name).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}
