#include "platform/terminal_settings.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

int terminal_fd = -1;
termios original_settings;
termios key_settings;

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

void install(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal_number, &action, nullptr);
}

void stop_on_signal(int signal_number);

// The terminal in key mode again when the program goes on after a stop.
void key_mode_on_continue(int /*signal_number*/) {
    const int saved_errno = errno;
    tcsetattr(terminal_fd, TCSANOW, &key_settings);
    errno = saved_errno;
}

// Ctrl-Z: the terminal gets its settings back before the program stops, as
// the shell expects to find it, and key mode once it is continued. The stop
// itself is the signal's default action, raised again; where the kernel
// discards it (a process group without a shell to continue it) the program
// simply goes on.
void stop_on_signal(int signal_number) {
    const int saved_errno = errno;
    tcsetattr(terminal_fd, TCSANOW, &original_settings);
    install(signal_number, SIG_DFL, 0);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, signal_number);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(signal_number);
    // Continued: key mode is back already, by the SIGCONT handler.
    install(signal_number, stop_on_signal, SA_RESTART);
    errno = saved_errno;
}

bool ignored(int signal_number) {
    struct sigaction current {};
    return sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN;
}

void install_handlers() {
    for (const int signal_number : EndingSignals) {
        if (!ignored(signal_number)) {
            install(signal_number, restore_on_signal, SA_RESETHAND | SA_NODEFER);
        }
    }
    if (!ignored(SIGTSTP)) {
        install(SIGTSTP, stop_on_signal, SA_RESTART);
    }
    install(SIGCONT, key_mode_on_continue, SA_RESTART);
}

}  // namespace

bool start_key_mode(int fd) {
    termios settings;
    if (!isatty(fd) || tcgetattr(fd, &settings) != 0) {
        return false;
    }
    original_settings = settings;
    terminal_fd = fd;

    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    settings.c_lflag |= ISIG;
    settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    key_settings = settings;

    std::atexit(restore_at_exit);
    install_handlers();
    tcsetattr(fd, TCSADRAIN, &key_settings);
    return true;
}
