#include "platform/ending_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/terminal_settings.h"

namespace {

struct sigaction Previous[NSIG];

}  // namespace

void catch_ending_signals(void (*handler)(int)) {
    struct sigaction catching {};
    catching.sa_handler = handler;
    sigemptyset(&catching.sa_mask);
    for (const int signal_number : EndingSignals) {
        sigaddset(&catching.sa_mask, signal_number);
    }
    catching.sa_flags = SA_RESTART;
    for (const int signal_number : EndingSignals) {
        if (sigaction(signal_number, nullptr, &Previous[signal_number]) != 0 ||
            Previous[signal_number].sa_handler == SIG_IGN) {
            continue;  // started ignored: stays ignored
        }
        sigaction(signal_number, &catching, nullptr);
    }
}

void pass_ending_signal_on(void (*)(int), int signal_number) {
    sigaction(signal_number, &Previous[signal_number], nullptr);
    // Blocked while the handler runs: it arrives as the handler returns.
    raise(signal_number);
}

const char* error_text_in_handler(int error) {
    const char* text = strerrordesc_np(error);
    return text != nullptr ? text : "unknown error";
}

int create_file_descriptor(const char* name) {
    return open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}
