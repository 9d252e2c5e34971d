#include "platform/terminal_settings.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

int terminal_fd = -1;
termios original_settings;

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restore_at_exit() {
    tcsetattr(terminal_fd, TCSADRAIN, &original_settings);
}

// Installed with SA_RESETHAND and SA_NODEFER: by the time it runs the signal's
// default action is back and the signal is not blocked, so raising it again
// ends the program at once, as the signal would have without the handler.
void restore_on_signal(int signal_number) {
    const int saved_errno = errno;
    tcsetattr(terminal_fd, TCSANOW, &original_settings);
    errno = saved_errno;
    raise(signal_number);
}

void restore_on_ending_signals() {
    for (const int signal_number : EndingSignals) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction restoring {};
        restoring.sa_handler = restore_on_signal;
        sigemptyset(&restoring.sa_mask);
        restoring.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(signal_number, &restoring, nullptr);
    }
}

}  // namespace

bool start_key_mode(int fd) {
    termios settings;
    if (!isatty(fd) || tcgetattr(fd, &settings) != 0) {
        return false;
    }
    original_settings = settings;
    terminal_fd = fd;
    std::atexit(restore_at_exit);
    restore_on_ending_signals();

    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    settings.c_lflag |= ISIG;
    settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSADRAIN, &settings);
    return true;
}
