// A bridge board pulled out and plugged back, as a USB board is (a loose
// cable, a reset): terminal mode waits for it under the same name and goes
// on; a download or an upload ends at once. The name is a symbolic link, as
// /dev/serial/by-id/ gives one, re-pointed at a new simulated board.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "child_process.h"
#include "pty_session.h"
#include "simulated_board.h"

namespace {

const std::string Gone = "Bridge board gone; waiting for it. ESC ends.\r\n";

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        n++;
    }
    return n;
}

// The link's name pointed at the board, in place.
void PointAt(const std::string& link, const SimulatedBoard& board) {
    const std::string fresh = link + ".new";
    unlink(fresh.c_str());
    ASSERT_EQ(symlink(board.path().c_str(), fresh.c_str()), 0);
    ASSERT_EQ(rename(fresh.c_str(), link.c_str()), 0);
}

TEST(BridgeReplug, TerminalModeWaitsForTheBoardAndGoesOnWhenItIsBack) {
    ScratchDir dir;
    const std::string link = dir.file("ttyBridge");
    auto first = std::make_unique<SimulatedBoard>();
    PointAt(link, *first);
    PtySession session({RAVLO_PATH, "--bridge", link, "-t"});
    ASSERT_TRUE(session.wait_for("Terminal mode.\r\n", 60)) << session.output();
    session.type("PRINT 6*7\r");
    ASSERT_TRUE(session.wait_for(" 42 \r\n", 60)) << session.output();
    first->finish();  // pulled out
    first.reset();
    ASSERT_TRUE(session.wait_for(Gone, 60)) << session.output();
    // Plugged back: the same name, a board behind it again.
    SimulatedBoard second;
    PointAt(link, second);
    ASSERT_TRUE(session.wait_for("Terminal mode.\r\n", 60)) << session.output();
    session.type("PRINT 7*8\r");
    ASSERT_TRUE(session.wait_for(" 56 \r\n", 60)) << session.output();
    EXPECT_EQ(Count(session.output(), "Bridge board gone"), 1u) << session.output();
    EXPECT_EQ(session.output().find("Error:"), std::string::npos) << session.output();
    session.type("\x1b");
    const PtyExit end = session.wait_exit(60);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
}

TEST(BridgeReplug, EscapeEndsTheWaitForTheBoardAndTerminalMode) {
    ScratchDir dir;
    const std::string link = dir.file("ttyBridge");
    auto board = std::make_unique<SimulatedBoard>();
    PointAt(link, *board);
    PtySession session({RAVLO_PATH, "--bridge", link, "-t"});
    ASSERT_TRUE(session.wait_for("Terminal mode.\r\n", 60)) << session.output();
    board->finish();
    board.reset();
    ASSERT_TRUE(session.wait_for(Gone, 60)) << session.output();
    session.type("\x1b");
    const PtyExit end = session.wait_exit(60);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0) << session.output();
    EXPECT_EQ(session.output().find("Error:"), std::string::npos) << session.output();
}

// An upload cut by the board pulled out ends at once with status 1, and the
// file it would have replaced is as it was.
TEST(BridgeReplug, AnUploadCutByThePulledBoardEndsAtOnceAndKeepsTheOldFile) {
    ScratchDir dir;
    std::string program;
    for (int line = 10; line <= 3000; line += 10) {
        program += std::to_string(line) + " PRINT \"A LISTING LONG ENOUGH TO PULL THE BOARD OUT OF\"\n";
    }
    write_file(dir.file("long.bas"), program);
    write_file(dir.file("old.bas"), "10 PRINT \"OLD\"\r\n");
    auto board = std::make_unique<SimulatedBoard>();
    const ChildResult down =
        run_child({RAVLO_PATH, "--bridge", board->path(), "-n", "-d", dir.file("long.bas")}, "", "", 120);
    ASSERT_EQ(down.status, 0) << down.out << down.err;
    PtySession session({RAVLO_PATH, "--bridge", board->path(), "-u", dir.file("old.bas")});
    ASSERT_TRUE(session.wait_for("Uploading file...\r\n", 60)) << session.output();
    ASSERT_TRUE(session.wait_for(" lines received", 60)) << session.output();
    board->finish();
    const PtyExit end = session.wait_exit(60);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1) << session.output();
    EXPECT_NE(session.output().find("Error: The serial line '" + board->path() + "' failed"), std::string::npos)
        << session.output();
    EXPECT_EQ(session.output().find("Bridge board gone"), std::string::npos) << session.output();
    EXPECT_EQ(read_file(dir.file("old.bas")), "10 PRINT \"OLD\"\r\n");
}

}  // namespace
