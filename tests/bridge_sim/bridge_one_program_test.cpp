// One program at a time on a bridge board: while ravlo runs terminal mode on
// the simulated board, a second ravlo on the same board is refused at once,
// names the first, and leaves its session as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "child_process.h"
#include "messages.h"
#include "pty_session.h"
#include "simulated_board.h"

namespace {

std::string example(const std::string& name) {
    return std::string(PROJECT_SOURCE_DIR) + "/examples/" + name;
}

// The errno of an open of the device by a process of another user (nobody),
// 0 when it opens.
int OpenAsAnotherUser(const std::string& device) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(255);
        }
        const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        _exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BridgeOneProgram, ASecondRavloIsRefusedWhileTheFirstRunsTerminalModeAndTheFirstGoesOn) {
    SimulatedBoard board;
    PtySession first({RAVLO_PATH, "--bridge", board.path(), "-t"});
    ASSERT_TRUE(first.wait_for("Terminal mode.\r\n", 60)) << first.output();
    ScratchDir dir;
    const std::vector<std::vector<std::string>> seconds = {
        {"-u", dir.file("taken.bas")},
        {"-n", "-d", example("hello.bas")},
        {"-t"},
    };
    for (const std::vector<std::string>& actions : seconds) {
        SCOPED_TRACE(actions.front());
        std::vector<std::string> argv = {RAVLO_PATH, "--bridge", board.path()};
        argv.insert(argv.end(), actions.begin(), actions.end());
        // A second that waited for the board would outlive its bound.
        const ChildResult second = run_child(argv, "", "", 60);
        EXPECT_FALSE(second.timed_out);
        EXPECT_EQ(second.status, 1);
        EXPECT_EQ(second.out, messages::Banner + messages::InUse(board.path(), first.pid(), "ravlo"));
    }
    EXPECT_FALSE(file_exists(dir.file("taken.bas")));
    // The first session answers as before.
    first.type("PRINT 6*7\r");
    ASSERT_TRUE(first.wait_for(" 42 \r\n", 60)) << first.output();
    first.type("\x1b");
    const PtyExit end = first.wait_exit(60);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    // Once the first has ended, the board is free again.
    const ChildResult next = run_child({RAVLO_PATH, "--bridge", board.path(), "-u", dir.file("back.bas")}, "", "", 120);
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_TRUE(file_exists(dir.file("back.bas")));
}

// The same board named twice in one command line: the program lets its own
// line go before it opens the next, and is not refused by itself.
TEST(BridgeOneProgram, TheSameBoardTwiceInOneCommandLineIsNoSecondProgram) {
    SimulatedBoard board;
    ScratchDir dir;
    const std::string program = dir.file("prog.bas");
    write_file(program, "10 PRINT 1\n");
    const ChildResult r = run_child({RAVLO_PATH, "--bridge", board.path(), "-n", "-d", program, "--bridge",
                                     board.path(), "-u", dir.file("back.bas")},
                                    "", "", 120);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir.file("back.bas")), "10 PRINT 1\r\n");
}

// The terminal's exclusive mode, which keeps every other user's program off
// the line (root passes it; the lock holds root too): set while ravlo runs,
// and gone when it ends, although the board keeps its side of the line open.
TEST(BridgeOneProgram, AnotherUsersProgramCannotOpenTheLineUntilRavloEnds) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root may act as another user";
    }
    SimulatedBoard board;
    ASSERT_EQ(chmod(board.path().c_str(), 0666), 0);
    ASSERT_EQ(OpenAsAnotherUser(board.path()), 0);
    {
        PtySession first({RAVLO_PATH, "--bridge", board.path(), "-t"});
        ASSERT_TRUE(first.wait_for("Terminal mode.\r\n", 60)) << first.output();
        EXPECT_EQ(OpenAsAnotherUser(board.path()), EBUSY);
        first.type("\x1b");
        const PtyExit end = first.wait_exit(60);
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.status, 0);
    }
    EXPECT_EQ(OpenAsAnotherUser(board.path()), 0);
}

}  // namespace
