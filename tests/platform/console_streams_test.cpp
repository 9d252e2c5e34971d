// The console when standard input and output are pipes, as scripts and tests
// run the program, and the buffering of standard output seen from outside.
// Keys from a pipe as bytes are checked with the terminal's tests, where
// the output shows each key as it arrives.
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "console_probe.h"
#include "pty_session.h"

namespace {

// kbhit says no for ever once the input has ended, and does not wait: a
// probe that hung here would be killed by run_child and fail.
TEST(ConsoleStreams, NoKeyWaitingAfterTheEndOfInput) {
    const struct {
        std::string input;
        std::string out;
    } cases[] = {
        {"abq", "ready\n<97><98><113>after end: 0\n"},
        {"q", "ready\n<113>after end: 0\n"},
    };
    for (const auto& c : cases) {
        const ChildResult result = run_child(console_probe_command("eof"), c.input, "", 60);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out) << c.input;
    }
}

// Without the flush at exit, what has come out shows the buffering: to a pipe
// whole blocks of 512 bytes only, to a terminal every byte at once.
TEST(ConsoleStreams, OutputToAPipeGoesInBlocksOf512) {
    const ChildResult result = run_child(console_probe_command("output"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::string(512, 'x'));
}

TEST(ConsoleStreams, OutputToATerminalIsUnbuffered) {
    PtySession session(console_probe_command("output"));
    const PtyExit end = session.wait_exit();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(session.output(), std::string(600, 'x'));
}

}  // namespace
