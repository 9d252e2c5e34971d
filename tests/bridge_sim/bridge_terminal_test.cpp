// Terminal mode and ESC over the simulated bridge board, at a terminal as a
// user has them.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "child_process.h"
#include "listing_model.h"
#include "progress_shown.h"
#include "pty_session.h"
#include "simulated_board.h"

namespace {

TEST(BridgeTerminal, KeysReachTheInterpreterAndItsAnswerComesBackUntilEscape) {
    SimulatedBoard board;
    PtySession session({RAVLO_PATH, "--bridge", board.path(), "-t"});
    ASSERT_TRUE(session.wait_for("Terminal mode.\r\n", 60)) << session.output();
    session.type("PRINT 6*7\r");
    ASSERT_TRUE(session.wait_for(" 42 \r\n", 60)) << session.output();
    session.type("\x1b");
    const PtyExit end = session.wait_exit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
}

// A ravlo stopped in terminal mode (Ctrl-Z, or a PC that stalls) says
// nothing to the board for long enough that it stops listening. Continued,
// it finds the board answering its keys as commands, asks it to listen
// again and goes on, the keys typed then reaching the interpreter: no
// relock, and no word of a board that does not answer. The stop lasts
// past ravlo's own bound for a board that sends nothing (8 s): time it was
// stopped is not the board's silence.
TEST(BridgeTerminal, AStoppedRavloGoesOnWhenContinuedThoughTheBoardStoppedListening) {
    constexpr auto StopAtLeast = std::chrono::seconds(9);
    SimulatedBoard board({"--say-ready"});
    PtySession session({RAVLO_PATH, "--bridge", board.path(), "-t"});
    ASSERT_TRUE(session.wait_for("Terminal mode.\r\n", 60)) << session.output();
    session.type("PRINT 6*7\r");
    ASSERT_TRUE(session.wait_for(" 42 \r\n", 60)) << session.output();
    board.skip_lines();
    session.send_signal(SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    // Nothing comes from the stopped PC: the board that is ready for a
    // command again has ended its listening. The stop's length is the case
    // itself, not a wait for a result.
    const bool stopped_listening = board.wait_for_line("ready", 120);
    while (std::chrono::steady_clock::now() < stopped + StopAtLeast) {
        poll(nullptr, 0, 100);
    }
    session.send_signal(SIGCONT);
    ASSERT_TRUE(stopped_listening);
    session.type("PRINT 6*8\r");
    ASSERT_TRUE(session.wait_for(" 48 \r\n", 60)) << session.output();
    session.type("\x1b");
    const PtyExit end = session.wait_exit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0) << session.output();
    EXPECT_EQ(session.output().find("Serial lock lost."), std::string::npos) << session.output();
}

// ESC while the board types a batch, a good part of the program in: the
// board stops at once, the download is abandoned with the line it was
// typing rubbed out, and the next command on the same board finds it ready
// with the program's first lines, each whole. ESC waits for the progress
// line, not for a time, so that it comes as far into the program on a busy
// machine as on a quiet one. Between the runs the board's GameBoy may still
// take the key that ESC cut short (the board's time moves on while the PC
// is slow), and its echo then meets the next run's lock, which takes it for
// a framing out of step and walks the GameBoy through shifted idle bytes, a
// backspace and a space among them: the next download empties the line
// before it types.
TEST(BridgeTerminal, EscapeDuringADownloadStopsTheBoardAndTheNextRunFindsItReady) {
    constexpr long EscapeAfter = 2000;  // bytes of the file read
    constexpr long Batch = 120;         // the characters the PC gives the board at once (doc/bridge.md)
    ScratchDir dir;
    const std::string program = dir.file("long.bas");
    std::string text;
    for (int line = 10; line <= 20000; line += 10) {
        text += std::to_string(line) + " REM A LONG PROGRAM TO BE LEFT WITH ESC\n";
    }
    write_file(program, text);
    SimulatedBoard board;
    {
        PtySession session({RAVLO_PATH, "--bridge", board.path(), "-n", "-d", program});
        ASSERT_TRUE(session.wait_for("Downloading file...\r\n", 60)) << session.output();
        ASSERT_TRUE(session.wait_until([&] { return bytes_shown(session.output()) >= EscapeAfter; }, 120))
            << session.output();
        session.type("\x1b");
        const PtyExit end = session.wait_exit(60);
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.status, 0);
    }
    const std::string more = dir.file("more.bas");
    write_file(more, "20005 PRINT 1\n");
    const ChildResult r = run_child(
        {RAVLO_PATH, "--bridge", board.path(), "-d", more, "-u", dir.file("back.bas")}, "", "", 120);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string listing = read_file(dir.file("back.bas"));
    const std::string last = "20005 PRINT 1\r\n";
    ASSERT_GE(listing.size(), last.size());
    EXPECT_EQ(listing.substr(listing.size() - last.size()), last) << listing.substr(0, 200);
    // Before it, the program's first lines, each whole, as far as ESC let
    // the download go: at least those the progress line had shown, less a
    // batch that the board was given and had not typed, and not all of them.
    const std::string typed = listing.substr(0, listing.size() - last.size());
    const std::string whole = listing_after_download(text);
    EXPECT_EQ(whole.substr(0, typed.size()), typed) << typed.substr(0, 200);
    EXPECT_TRUE(typed.empty() || typed.ends_with("\r\n")) << typed.substr(typed.size() > 200 ? typed.size() - 200 : 0);
    const std::string shown = text.substr(0, static_cast<size_t>(EscapeAfter - Batch));
    EXPECT_GE(std::count(typed.begin(), typed.end(), '\n'), std::count(shown.begin(), shown.end(), '\n'));
    EXPECT_LT(typed.size(), whole.size());
}

}  // namespace
