// Terminal mode and the progress line through a real pseudo-terminal, with
// ravlo-sim as the user would run it.
#include <gtest/gtest.h>
#include <unistd.h>

#include "child_process.h"
#include "messages.h"
#include "pty_session.h"
#include "sim_fixture.h"
#include "typed_keys.h"

namespace {

using namespace messages;

// The end of a long output, for failure messages.
std::string Tail(const std::string& output) {
    return output.size() <= 600 ? output : "..." + output.substr(output.size() - 600);
}

class Terminal : public SimFixture {};

TEST_F(Terminal, TypeALineAndListIt) {
    PtySession session(sim({"-t"}));
    ASSERT_TRUE(session.wait_for(on_terminal(Opening + TerminalStarted)));
    const termios running = session.settings();
    EXPECT_EQ(running.c_lflag & (ECHO | ICANON), 0u);

    session.type("10 PRINT \"HI\"\r");
    // The device echoes what it takes; its line end shows as a line break.
    ASSERT_TRUE(session.wait_for("10 PRINT \"HI\"\r\n"));
    session.type("list\r");
    const auto listing = session.read_until("Ok\r\n");
    ASSERT_TRUE(listing.has_value()) << session.output();
    EXPECT_EQ(*listing, "list\r\n10 PRINT \"HI\"\r\n");

    session.type("\x1b");
    const PtyExit end = session.wait_exit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    // ESC is never sent to the device.
    EXPECT_EQ(read_file(keylog), "10 PRINT \"HI\"\rlist\r");
    // The terminal has its settings back.
    EXPECT_NE(session.settings().c_lflag & ECHO, 0u);

    // The device kept the line for the next run.
    const ChildResult up = run_child({RAVLO_SIM_PATH, "--ideal", "--state", state, "-u", dir.file("back.bas")});
    EXPECT_EQ(up.status, 0);
    EXPECT_EQ(read_file(dir.file("back.bas")), "10 PRINT \"HI\"\r\n");
}

TEST_F(Terminal, BackspaceAndExtendedKeys) {
    PtySession session(sim({"-t"}));
    ASSERT_TRUE(session.wait_for(on_terminal(TerminalStarted)));
    // Backspace (127 from the terminal) reaches the device as 8; the arrow
    // keys as 0 and the PC's code, one key each: Left (75) and Right (77)
    // move in the line, Down (80) does nothing, Up (72) brings back the
    // last line entered. None of the codes is typed as a letter.
    session.type("20 AB");
    ASSERT_TRUE(session.wait_for("20 AB"));
    session.type("\x7f");
    ASSERT_TRUE(session.wait_for("\b \b"));
    session.type("\x1b[D");
    ASSERT_TRUE(session.wait_for("\b"));
    session.type("X");
    ASSERT_TRUE(session.wait_for("XA\b"));
    session.type("\x1b[C\x1bOB\rlist\r");
    ASSERT_TRUE(session.wait_for("list\r\n20 XA\r\nOk\r\n")) << session.output();
    session.type("\x1b[A");
    ASSERT_TRUE(session.wait_for("list")) << session.output();
    session.type("\r");
    ASSERT_TRUE(session.wait_for("\r\n20 XA\r\nOk\r\n")) << session.output();
    session.type("\x1b");
    EXPECT_EQ(session.wait_exit().status, 0);
    EXPECT_EQ(read_file(keylog), std::string("20 AB\b\0KX\0M\0P\rlist\r\0H\r", 22));
}

TEST_F(Terminal, AnAtSignTakenForTheAttentionLosesOnlyItself) {
    PtySession session(sim({"-t"}));
    ASSERT_TRUE(session.wait_for(on_terminal(Opening + TerminalStarted)));
    // The very first key after the lock, and the first "@" after a control
    // key, reach the GameBoy as its attention byte: it answers and then says
    // it is ready, and the "@" is lost. The keys after it come in one write,
    // as a paste, so the next one is waiting as soon as the first answer is in.
    session.type("@PRINT 5\r");
    const auto first = session.read_until("Ok\r\n");
    ASSERT_TRUE(first.has_value()) << session.output();
    EXPECT_EQ(*first, "PRINT 5\r\n 5 \r\n");
    session.type("\x01PRINT \"@\"\r");
    const auto second = session.read_until("Ok\r\n");
    ASSERT_TRUE(second.has_value()) << session.output();
    EXPECT_EQ(*second, "PRINT \"\"\r\n\r\n");
    // In step, after other keys, "@" is a key.
    session.type("PRINT \"A@B\"\r");
    const auto third = session.read_until("Ok\r\n");
    ASSERT_TRUE(third.has_value()) << session.output();
    EXPECT_EQ(*third, "PRINT \"A@B\"\r\nA@B\r\n");
    session.type("\x1b");
    EXPECT_EQ(session.wait_exit().status, 0);
    EXPECT_EQ(read_file(keylog), "PRINT 5\rPRINT \"\"\rPRINT \"A@B\"\r");
}

TEST_F(Terminal, SlipLosesTheLockAndItIsFoundAgain) {
    // A slow link, so that the slip comes while keys are being typed.
    PtySession session(sim({"--phase", "0", "--slip", "1500", "-w", "2000", "-t"}));
    ASSERT_TRUE(session.wait_for(on_terminal(TerminalStarted)));
    // Out of step by one bit, the device takes each key shifted: a digit
    // becomes a letter that it echoes and acknowledges, and the PC reads
    // that acknowledgement, shifted too, as a byte above 80h. Each key is
    // typed once the last one has shown, as fast as the device takes them.
    bool lost = false;
    for (int i = 0; i < 3000 && !lost; i++) {
        const size_t shown = session.output().size();
        session.type("1");
        ASSERT_TRUE(session.wait_until([&] { return session.output().size() > shown; })) << Tail(session.output());
        lost = session.output().find(on_terminal(LockLost)) != std::string::npos;
    }
    ASSERT_TRUE(session.wait_for(on_terminal(LockLost + Contact + TerminalStarted)))
        << Tail(session.output());
    // The link works again: end whatever the slip garbled, then type anew.
    session.type("\rnew\r30 AFTER\rlist\r");
    ASSERT_TRUE(session.wait_for("list\r\n30 AFTER\r\nOk\r\n")) << Tail(session.unmatched_output());
    session.type("\x1b");
    EXPECT_EQ(session.wait_exit().status, 0);
}

TEST_F(Terminal, ASlipShowsNothingOfTheShiftedIdleByteAndARunOfAtSignsShowsWhole) {
    // The device misses one pulse while the PC waits: its idle byte then
    // reads 40h, an "@", in every exchange until the run proves a slip.
    PtySession session(sim({"--phase", "0", "--slip", "2000", "-t"}));
    ASSERT_TRUE(session.wait_for(on_terminal(Opening + TerminalStarted + LockLost + Contact + TerminalStarted)))
        << Tail(session.output());
    // A program's own run of "@", shorter than a slip's, shows whole.
    session.type("FOR I=1 TO 300:PRINT \"@\";:NEXT\r");
    ASSERT_TRUE(session.wait_for("NEXT\r\n" + std::string(300, '@') + "\r\nOk\r\n")) << Tail(session.output());
    session.type("\x1b");
    EXPECT_EQ(session.wait_exit().status, 0);
}

TEST_F(Terminal, EscapeWhileLockingEndsTerminalMode) {
    PtySession session({RAVLO_SIM_PATH, "--ideal", "--silent", "-t"});
    ASSERT_TRUE(session.wait_for(on_terminal(Contact)));
    session.type("\x1b");
    const PtyExit end = session.wait_exit();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(session.unmatched_output(), "");
}

TEST_F(Terminal, EscapeEndsADownloadOfAnEndlessFileThatSendsNothing) {
    // Zero bytes for ever: none is sent, so no wait of the link polls the
    // keyboard; the skipping itself must.
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero.bas").c_str()), 0);
    PtySession session(sim({"--ideal", "-d", dir.file("zero"), "-u", dir.file("back.bas")}));
    // Past the lock, only the file is left to type.
    ASSERT_TRUE(session.wait_for(on_terminal(Download))) << session.output();
    session.type("\x1b");
    // The upload after it runs: the download was left, not the program.
    ASSERT_TRUE(session.wait_for(on_terminal(Upload))) << Tail(session.output());
    const PtyExit end = session.wait_exit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    // The download checked that the line was empty; it left it so, and the
    // upload knew it.
    EXPECT_EQ(read_file(keylog), typed_keys::LineCheck + "list\r");
    EXPECT_EQ(read_file(dir.file("back.bas")), "");
}

TEST_F(Terminal, DownloadShowsProgressOnATerminalAndClearsIt) {
    std::string program;
    for (int line = 10; line < 2000; line += 10) program += std::to_string(line) + " PRINT \"LINE\"\n";
    write_file(dir.file("long.bas"), program);
    PtySession session(sim({"-w", "50", "-d", dir.file("long.bas"), "-u", dir.file("back.bas")}));
    const PtyExit end = session.wait_exit(120);
    ASSERT_EQ(end.status, 0) << session.output();
    const std::string& out = session.output();
    EXPECT_NE(out.find("of " + std::to_string(program.size()) + " bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("lines received"), std::string::npos) << out;
    // Each action's progress line is cleared before the next messages.
    EXPECT_NE(out.find("\r\x1b[KPress ESC to exit.\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 4), "\r\x1b[K");
    // Standard output alone still reads as without a terminal.
    const ChildResult plain = run_child({RAVLO_SIM_PATH, "--ideal", "-w", "50", "-d", dir.file("long.bas")});
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
}

}  // namespace
