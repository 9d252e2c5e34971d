// The terminal's settings while the program reads keys from it, and their
// return when the program ends.
#pragma once

#include <csignal>

// When fd is a terminal: sets it to hand over each key at once, without echo,
// with Enter as 13 (no CR to LF translation) and Ctrl-S and Ctrl-Q as keys
// (no flow control), while Ctrl-C, Ctrl-\ and Ctrl-Z still send their
// signals. The settings it had come back at exit, and before any signal
// whose default action ends the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM and the other catchable ones), which
// then still ends by that signal. They also come back before the program
// stops on SIGTSTP (Ctrl-Z), and key mode returns when it is continued
// (SIGCONT). A signal that the program was started with ignored stays
// ignored.
// Returns false, changing nothing, when fd is not a terminal.
bool start_key_mode(int fd);

// The signals whose default action ends the program, and that a handler can
// catch: the program puts things back before each of them (the terminal
// here, the virtual GameBoy's files in ravlo-sim). The faults (SIGSEGV and
// its kind) are left to their default and to the sanitizers.
inline constexpr int EndingSignals[] = {
    SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2,
    SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR};
