// The console on a real pseudo-terminal: keys typed on the terminal arrive as
// PC key codes, and the terminal gets its settings back however the program
// ends.
#include <signal.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console_probe.h"
#include "pty_session.h"

namespace {


void expect_same_settings(const termios& now, const termios& before, const std::string& when) {
    EXPECT_EQ(now.c_iflag, before.c_iflag) << when;
    EXPECT_EQ(now.c_oflag, before.c_oflag) << when;
    EXPECT_EQ(now.c_cflag, before.c_cflag) << when;
    EXPECT_EQ(now.c_lflag, before.c_lflag) << when;
    for (size_t i = 0; i < NCCS; ++i) {
        EXPECT_EQ(now.c_cc[i], before.c_cc[i]) << when << ", control character " << i;
    }
}

std::unique_ptr<PtySession> start_probe(const std::string& mode, const PtyOptions& options = {}) {
    auto session = std::make_unique<PtySession>(console_probe_command(mode), options);
    EXPECT_TRUE(session->wait_for("ready\r\n")) << session->output();
    return session;
}

PtyOptions cooked_terminal() {
    PtyOptions options;
    options.settings = cooked_settings();
    return options;
}

struct KeyCase {
    const char* name;
    std::string typed;
    std::string shown;  // the probe's "<code>" for each key
};

TEST(ConsoleTerminal, TypedKeysArriveAsPcCodes) {
    const std::vector<KeyCase> table = {
        {"letter", "a", "<97>"},
        {"Enter", "\r", "<13>"},
        {"Ctrl-J", "\n", "<10>"},
        {"Backspace", "\x7f", "<8>"},
        {"Ctrl-H", "\b", "<8>"},
        {"lone ESC", "\x1b", "<27>"},
        {"Up", "\x1b[A", "<0><72>"},
        {"Down, application mode", "\x1bOB", "<0><80>"},
        {"Ctrl-Right", "\x1b[1;5C", "<0><77>"},
        {"Delete", "\x1b[3~", "<0><83>"},
        {"F1", "\x1bOP", "<0><59>"},
        {"F12", "\x1b[24~", "<0><134>"},
        {"unknown sequence", "\x1b[99~", ""},
        {"Alt-x", "\x1bx", "<0><45>"},
        {"Ctrl-S and Ctrl-Q are keys", "\x13\x11", "<19><17>"},
        {"Ctrl-D is a key", "\x04", "<4>"},
    };
    const auto session = start_probe("keys", cooked_terminal());
    for (const KeyCase& row : table) {
        // Each row is followed by '.', so that its keys are told apart from
        // the next row's; without echo nothing else shows. A '.' read
        // together with a lone ESC would be Alt-'.', so that one is typed
        // once the ESC has arrived.
        session->type(row.typed);
        std::string shown_before;
        if (row.typed == "\x1b") {
            const std::optional<std::string> escape = session->read_until("<27>");
            ASSERT_TRUE(escape) << row.name << ": " << session->output();
            shown_before = *escape + "<27>";
        }
        session->type(".");
        const std::optional<std::string> shown = session->read_until("<46>");
        ASSERT_TRUE(shown) << row.name << ": " << session->output();
        EXPECT_EQ(shown_before + *shown, row.shown) << row.name;
    }
    session->type("q");
    EXPECT_TRUE(session->wait_for("<113>\r\nbye\r\n")) << session->output();
    const PtyExit end = session->wait_exit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
}

TEST(ConsoleTerminal, KeyModeWhileRunning) {
    const auto session = start_probe("hold", cooked_terminal());
    const termios running = session->settings();
    EXPECT_EQ(running.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(running.c_lflag & ISIG, 0u);
    EXPECT_EQ(running.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(running.c_cc[VMIN], 1);
    EXPECT_EQ(running.c_cc[VTIME], 0);
    // Output is left as it was: "\n" still shows as CR LF.
    EXPECT_EQ(running.c_oflag, cooked_settings().c_oflag);
}

struct EndCase {
    const char* name;
    std::string typed;  // typed on the terminal to end the program, or
    int sent = 0;       // the signal sent to it
    int status = -1;    // the exit status, or
    int signal = 0;     // the signal that ends it
};

TEST(ConsoleTerminal, SettingsComeBackHoweverTheProgramEnds) {
    const std::vector<EndCase> table = {
        {"normal exit", "q", 0, 0, 0},
        {"SIGINT", "", SIGINT, -1, SIGINT},
        {"SIGTERM", "", SIGTERM, -1, SIGTERM},
        {"SIGHUP", "", SIGHUP, -1, SIGHUP},
        {"SIGQUIT", "", SIGQUIT, -1, SIGQUIT},
        {"SIGPIPE", "", SIGPIPE, -1, SIGPIPE},
        {"SIGUSR1", "", SIGUSR1, -1, SIGUSR1},
        {"SIGUSR2", "", SIGUSR2, -1, SIGUSR2},
        {"SIGALRM", "", SIGALRM, -1, SIGALRM},
        {"SIGVTALRM", "", SIGVTALRM, -1, SIGVTALRM},
        {"SIGXFSZ", "", SIGXFSZ, -1, SIGXFSZ},
        {"Ctrl-C typed", "\x03", 0, -1, SIGINT},
        {"Ctrl-\\ typed", "\x1c", 0, -1, SIGQUIT},
    };
    for (const EndCase& row : table) {
        const auto session = start_probe("keys", cooked_terminal());
        if (!row.typed.empty()) {
            session->type(row.typed);
        } else {
            session->send_signal(row.sent);
        }
        const PtyExit end = session->wait_exit();
        EXPECT_TRUE(end.exited) << row.name;
        EXPECT_EQ(end.status, row.status) << row.name;
        EXPECT_EQ(end.signal, row.signal) << row.name;
        expect_same_settings(session->settings(), cooked_settings(), row.name);
    }
}

bool key_mode(const termios& settings) {
    return (settings.c_lflag & (ICANON | ECHO)) == 0 && (settings.c_iflag & ICRNL) == 0;
}

// Stopped as a job, the program leaves the terminal as the shell gave it;
// continued, it has key mode again and its keys still come.
TEST(ConsoleTerminal, StoppedTheTerminalIsAsItWasAndContinuedKeyModeReturns) {
    const struct {
        const char* name;
        std::string typed;  // typed on the terminal to stop the program, or
        int sent;           // the signal sent to it
    } table[] = {
        {"Ctrl-Z typed", "\x1a", 0},
        {"SIGTSTP", "", SIGTSTP},
    };
    PtyOptions options = cooked_terminal();
    options.job_control = true;
    for (const auto& row : table) {
        const auto session = start_probe("keys", options);
        session->type("a");
        ASSERT_TRUE(session->wait_for("<97>")) << row.name;
        for (int round = 0; round < 2; round++) {
            if (!row.typed.empty()) {
                session->type(row.typed);
            } else {
                session->send_signal(row.sent);
            }
            ASSERT_TRUE(session->wait_stopped()) << row.name;
            expect_same_settings(session->settings(), cooked_settings(), row.name);
            session->send_signal(SIGCONT);
            ASSERT_TRUE(session->wait_continued()) << row.name;
            EXPECT_TRUE(session->wait_for_settings(key_mode)) << row.name;
            session->type("b");
            ASSERT_TRUE(session->wait_for("<98>")) << row.name << ": " << session->output();
        }
        session->type("q");
        EXPECT_EQ(session->wait_exit().status, 0) << row.name;
        expect_same_settings(session->settings(), cooked_settings(), row.name);
    }
}

// A stop that cannot be caught (SIGSTOP) leaves key mode in place; the shell
// then sets its own settings, and the program has key mode again when it is
// continued.
TEST(ConsoleTerminal, ContinuedAfterAnUncaughtStopKeyModeReturns) {
    PtyOptions options = cooked_terminal();
    options.job_control = true;
    const auto session = start_probe("keys", options);
    session->send_signal(SIGSTOP);
    ASSERT_TRUE(session->wait_stopped());
    session->set_settings(cooked_settings());
    session->send_signal(SIGCONT);
    ASSERT_TRUE(session->wait_continued());
    EXPECT_TRUE(session->wait_for_settings(key_mode));
    session->type("q");
    EXPECT_EQ(session->wait_exit().status, 0);
    expect_same_settings(session->settings(), cooked_settings(), "at exit");
}

TEST(ConsoleTerminal, CtrlCEndsTheProgramInsteadOfBeingAKey) {
    const auto session = start_probe("keys", cooked_terminal());
    session->type("a");
    ASSERT_TRUE(session->wait_for("<97>"));
    session->type("\x03");
    const PtyExit end = session->wait_exit();
    EXPECT_EQ(end.signal, SIGINT);
    EXPECT_EQ(session->output(), "ready\r\n<97>");
}

// Input from a pipe, output on the terminal: the terminal is left alone, and
// keys are bytes as they stand, seen as they arrive, however many come in
// one write.
TEST(ConsoleTerminal, KeysFromAPipeAreBytesAsTheyStand) {
    PtyOptions options = cooked_terminal();
    options.input_from_pipe = true;
    const auto session = start_probe("eof", options);
    expect_same_settings(session->settings(), cooked_settings(), "while running");
    const std::vector<KeyCase> table = {
        {"letter", "a", "<97>"},
        {"DEL", "\x7f", "<127>"},
        {"escape sequence", "\x1b[A", "<27><91><65>"},
        {"Enter as CR", "\r", "<13>"},
        {"line feed", "\n", "<10>"},
        {"NUL", std::string(1, '\0'), "<0>"},
        {"several in one write", std::string("\x7f\x1b[A\r\0", 6), "<127><27><91><65><13><0>"},
    };
    for (const KeyCase& row : table) {
        // Written one row at a time, each after the last was shown.
        session->type(row.typed + ".");
        const std::optional<std::string> shown = session->read_until("<46>");
        ASSERT_TRUE(shown) << row.name << ": " << session->output();
        EXPECT_EQ(*shown, row.shown) << row.name;
    }
    session->type("q");
    session->close_input();
    EXPECT_TRUE(session->wait_for("<113>after end: 0\r\n")) << session->output();
    EXPECT_EQ(session->wait_exit().status, 0);
}

}  // namespace
