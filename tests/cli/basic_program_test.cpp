// BASIC programs through ravlo-sim as a user meets them: downloaded and run
// with -n -r, played in terminal mode through a pseudo-terminal, broken with
// the break key, and run again from the state file with save and auto.
#include <gtest/gtest.h>

#include "child_process.h"
#include "pty_session.h"
#include "sim_fixture.h"

namespace {

class BasicProgram : public SimFixture {};

TEST_F(BasicProgram, DownloadedWithRunThenPlayedInTerminalMode) {
    write_file(dir.file("game.bas"),
               "10 PRINT \"PICK\"\n20 INPUT \"NUMBER\";N\n30 IF N<>7 THEN PRINT \"NO\":GOTO 20\n"
               "40 PRINT \"YES\";N*6\n");
    // The program runs once the download's last Return is taken and stops
    // at its INPUT; terminal mode then talks to it.
    PtySession session(sim({"-n", "-r", "-d", dir.file("game.bas"), "-t"}));
    ASSERT_TRUE(session.wait_for("Terminal mode.\r\n"));
    session.type("3\r");
    ASSERT_TRUE(session.wait_for("3\r\nNO\r\nNUMBER? ")) << session.output();
    session.type("7\r");
    ASSERT_TRUE(session.wait_for("7\r\nYES 42 \r\nOk\r\n")) << session.output();
    session.type("\x1b");
    EXPECT_EQ(session.wait_exit().status, 0);
}

TEST_F(BasicProgram, TheBreakKeyStopsALoopInTerminalMode) {
    write_file(dir.file("loop.bas"), "10 I=I+1:IF I=100000 THEN PRINT \"TICK\":I=0\n20 GOTO 10\n");
    PtySession session(sim({"-n", "-d", dir.file("loop.bas"), "-t"}));
    ASSERT_TRUE(session.wait_for("Terminal mode.\r\n"));
    session.type("run\r");
    ASSERT_TRUE(session.wait_for("TICK\r\n")) << session.output();
    // Keys typed meanwhile wait: the program does not take them.
    session.type("PRINT I>0");
    session.type("\x02");
    ASSERT_TRUE(session.wait_for("BREAK IN ")) << session.output();
    ASSERT_TRUE(session.wait_for("\r\nOk\r\n")) << session.output();
    // The keys that waited are the next line.
    ASSERT_TRUE(session.wait_for("PRINT I>0")) << session.output();
    session.type("\r");
    ASSERT_TRUE(session.wait_for("\r\n-1 \r\nOk\r\n")) << session.output();
    session.type("\x1b");
    EXPECT_EQ(session.wait_exit().status, 0);
}

TEST_F(BasicProgram, TerminalModeLocksOntoAProgramThatPrintsForEver) {
    write_file(dir.file("ever.bas"), "10 PRINT \"EVER\";\n20 GOTO 10\n");
    PtySession session(sim({"-n", "-r", "-d", dir.file("ever.bas"), "-t"}));
    ASSERT_TRUE(session.wait_for("Terminal mode.\r\n"));
    ASSERT_TRUE(session.wait_for("EVEREVEREVER")) << session.output();
    session.type("\x02");
    ASSERT_TRUE(session.wait_for("\r\nBREAK IN ")) << session.output();
    ASSERT_TRUE(session.wait_for("\r\nOk\r\n")) << session.output();
    session.type("\x1b");
    EXPECT_EQ(session.wait_exit().status, 0);
}

TEST_F(BasicProgram, SaveAndAutoRunTheProgramAtTheNextPowerOn) {
    write_file(dir.file("hi.bas"), "10 INPUT A$\n20 PRINT \"HELLO \";A$\n");
    const ChildResult down = run_child(sim({"-n", "-s", "-a", "-d", dir.file("hi.bas")}));
    ASSERT_EQ(down.status, 0) << down.out;
    // Powered on again, the device runs the saved program: it waits at its
    // INPUT, and what terminal mode types answers it.
    PtySession session(sim({"-t"}));
    ASSERT_TRUE(session.wait_for("Terminal mode.\r\n"));
    session.type("ANN\r");
    ASSERT_TRUE(session.wait_for("ANN\r\nHELLO ANN\r\nOk\r\n")) << session.output();
    session.type("\x1b");
    EXPECT_EQ(session.wait_exit().status, 0);
}

}  // namespace
