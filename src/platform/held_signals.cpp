#include "platform/held_signals.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <iterator>

#include "platform/platform.h"
#include "platform/terminal_settings.h"

namespace {

// SIGPIPE and SIGXFSZ are not held: the system sends them for a write of
// the program's own, which fails, and they end it at once as before.
bool Holds(int signal_number) {
    return signal_number != SIGPIPE && signal_number != SIGXFSZ;
}

// What each signal did before it was held: given back when the hold ends,
// or at a second signal.
struct sigaction Previous[std::size(EndingSignals)];
volatile sig_atomic_t Installed[std::size(EndingSignals)];
volatile sig_atomic_t Holding = 0;
volatile sig_atomic_t Came = 0;     // the signal held, 0 for none
volatile sig_atomic_t Untold = 0;   // it came, and ending_signal_came has not said so

// Safe in a signal handler.
void GiveBack() {
    for (size_t i = 0; i < std::size(EndingSignals); i++) {
        if (Installed[i]) {
            sigaction(EndingSignals[i], &Previous[i], nullptr);
            Installed[i] = 0;
        }
    }
}

// The first signal is held; a second one (the action is still being left)
// ends the program at once: what was there before takes it as this handler
// returns.
void OnEndingSignal(int signal_number) {
    const int saved_errno = errno;
    if (Came == 0) {
        Came = signal_number;
        Untold = 1;
    } else {
        GiveBack();
        raise(signal_number);
    }
    errno = saved_errno;
}

void BlockEndingSignals(sigset_t* before) {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal_number : EndingSignals) {
        sigaddset(&ending, signal_number);
    }
    sigprocmask(SIG_BLOCK, &ending, before);
}

}  // namespace

void hold_ending_signals(bool hold) {
    sigset_t before;
    BlockEndingSignals(&before);
    GiveBack();
    const int came = Came;
    Came = 0;
    Untold = 0;
    Holding = hold ? 1 : 0;
    if (hold) {
        struct sigaction holding {};
        holding.sa_handler = OnEndingSignal;
        sigemptyset(&holding.sa_mask);
        for (const int signal_number : EndingSignals) {
            sigaddset(&holding.sa_mask, signal_number);
        }
        holding.sa_flags = SA_RESTART;
        for (size_t i = 0; i < std::size(EndingSignals); i++) {
            // A signal started ignored stays ignored.
            Installed[i] = Holds(EndingSignals[i]) && sigaction(EndingSignals[i], nullptr, &Previous[i]) == 0 &&
                           Previous[i].sa_handler != SIG_IGN &&
                           sigaction(EndingSignals[i], &holding, nullptr) == 0;
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (!hold && came != 0) {
        // What the signal would have done when it came, done now; what the
        // action printed goes out first, for a signal's default action
        // ends the program without emptying its buffers (standard output
        // into a file or a pipe holds all of it).
        fflush(nullptr);
        raise(came);
    }
}

bool ending_signal_came() {
    if (Untold == 0) {
        return false;
    }
    Untold = 0;
    return true;
}

bool ending_signal_waiting() {
    return Untold != 0;
}

int held_signal_wait_ms() {
    return Holding ? HeldSignalLookMs : -1;
}
