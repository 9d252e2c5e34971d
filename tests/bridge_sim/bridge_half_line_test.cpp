// A download over the bridge board left in the middle of a line, by ESC, an
// ending signal or a killed process: the GameBoy behind the board keeps its line from one
// run of ravlo to the next, and what the next run types must not join it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>

#include "child_process.h"
#include "listing_model.h"
#include "progress_shown.h"
#include "pty_session.h"
#include "simulated_board.h"

namespace {

// A long program of long lines, numbered from 1000 on, as a user's game
// might be: an interruption lands in the middle of a line.
std::string LongProgram() {
    std::string text;
    for (int line = 1000; line < 1400; line++) {
        std::string row = std::to_string(line) + " PRINT \"";
        row += std::string(200 - row.size() - 1, 'Q') + "\"";
        text += row + "\n";
    }
    return text;
}

const std::string NextProgram = "10 PRINT \"NEXT\"\n20 END\n";

// Starts a download of the long program after "new" and waits until a good
// part of it has been typed: some lines entered, one under way.
void DownloadAWhile(PtySession& session) {
    ASSERT_TRUE(session.wait_for("Downloading file...\r\n", 60)) << session.output();
    ASSERT_TRUE(session.wait_until([&] { return bytes_shown(session.output()) >= 800; }, 120)) << session.output();
}

// What the GameBoy holds must be the file's first lines, each whole.
void ExpectWholeLinesOf(const std::string& file, const std::string& listing) {
    std::string typed;
    size_t from = 0;
    while (listing_after_download(typed) != listing) {
        const size_t end = file.find('\n', from);
        ASSERT_NE(end, std::string::npos) << "not the file's first lines:\n" << listing.substr(0, 600);
        typed = file.substr(0, end + 1);
        from = end + 1;
    }
}

// ESC, or an ending signal, which leaves the download as ESC does before
// it ends the program by that signal.
TEST(BridgeHalfLine, EscapeOrASignalRubsOutTheLineItLeftBeforeTheRunEnds) {
    for (const int signal_number : {0, SIGTERM}) {
        SCOPED_TRACE(signal_number == 0 ? "ESC" : strsignal(signal_number));
        ScratchDir dir;
        const std::string program = LongProgram();
        write_file(dir.file("long.bas"), program);
        SimulatedBoard board;
        {
            PtySession session({RAVLO_PATH, "--bridge", board.path(), "-n", "-d", dir.file("long.bas")});
            DownloadAWhile(session);
            if (signal_number == 0) {
                session.type("\x1b");
            } else {
                session.send_signal(signal_number);
            }
            const PtyExit end = session.wait_exit(60);
            ASSERT_TRUE(end.exited);
            ASSERT_EQ(end.signal, signal_number) << session.output();
            if (signal_number == 0) {
                ASSERT_EQ(end.status, 0) << session.output();
            }
        }
        // Terminal mode types only what the user types: "list" arrives on an
        // empty line, and lists whole lines.
        PtySession session({RAVLO_PATH, "--bridge", board.path(), "-t"});
        ASSERT_TRUE(session.wait_for("Terminal mode.\r\n", 60)) << session.output();
        session.type("list\r");
        ASSERT_TRUE(session.wait_for("list\r\n", 60)) << session.unmatched_output();
        const auto listing = session.read_until("Ok\r\n", 120);
        ASSERT_TRUE(listing.has_value()) << session.unmatched_output().substr(0, 600);
        ExpectWholeLinesOf(program, *listing);
        session.type("\x1b");
        EXPECT_EQ(session.wait_exit(60).status, 0);
    }
}

TEST(BridgeHalfLine, TheNextRunEmptiesALineThatAKilledRunLeft) {
    ScratchDir dir;
    const std::string program = LongProgram();
    write_file(dir.file("long.bas"), program);
    write_file(dir.file("next.bas"), NextProgram);
    SimulatedBoard board;
    {
        PtySession session({RAVLO_PATH, "--bridge", board.path(), "-n", "-d", dir.file("long.bas")});
        DownloadAWhile(session);
        session.send_signal(SIGKILL);
        EXPECT_EQ(session.wait_exit(60).signal, SIGKILL);
    }
    // "new" clears the program instead of joining the line left behind.
    const ChildResult r = run_child(
        {RAVLO_PATH, "--bridge", board.path(), "-n", "-d", dir.file("next.bas"), "-u", dir.file("back.bas")}, "", "",
        120);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir.file("back.bas")), listing_after_download(NextProgram));
}

}  // namespace
