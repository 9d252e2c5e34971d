// A line left half typed on the GameBoy (an action left with ESC in the
// middle of a line, or a user's line in terminal mode) never becomes part of
// what the next action types: ravlo-sim at a terminal, as a user runs it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "child_process.h"
#include "listing_model.h"
#include "messages.h"
#include "pty_session.h"
#include "sim_fixture.h"
#include "typed_keys.h"

namespace {

using namespace messages;

const std::string NextProgram = "10 PRINT \"NEXT\"\n20 END\n";

class HalfTypedLine : public SimFixture {};

// A download from a FIFO stops in the middle of a line while it waits for
// the rest of the file: ESC there leaves part of the line typed. The next
// download's "new" must not be typed onto it (it would become part of that
// line, entered as a program line, and the old program stay).
TEST_F(HalfTypedLine, EscapeInTheMiddleOfALineRubsItOutBeforeTheNextAction) {
    const struct {
        const char* what;
        std::string half_line;
    } cases[] = {
        {"a few characters", "1000 PRINT \"QQQ"},
        {"more than the GameBoy's line keeps", "1000 PRINT \"" + std::string(400, 'Q')},
    };
    for (const auto& c : cases) {
        const std::string fifo = dir.file("half.bas");
        unlink(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        const int writer = open(fifo.c_str(), O_RDWR);  // held open: the file goes on
        ASSERT_GE(writer, 0);
        write_file(dir.file("next.bas"), NextProgram);
        PtySession session(sim({"-d", fifo, "-n", "-d", dir.file("next.bas"), "-u", dir.file("check.bas")}));
        ASSERT_TRUE(session.wait_for(on_terminal(Download))) << session.output();
        const std::string bytes = "900 PRINT \"BEFORE\"\n" + c.half_line;
        ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // Once the download has read it all, it types from what it read
        // before it looks at the keyboard again.
        ASSERT_TRUE(session.wait_until([&] {
            int unread = -1;
            return ioctl(writer, FIONREAD, &unread) == 0 && unread == 0;
        })) << c.what;
        session.type("\x1b");
        const PtyExit end = session.wait_exit(60);
        close(writer);
        EXPECT_TRUE(end.exited) << c.what;
        EXPECT_EQ(end.status, 0) << c.what << session.output();
        EXPECT_EQ(read_file(dir.file("check.bas")), listing_after_download(NextProgram)) << c.what;
    }
}

// The user's own line, typed in terminal mode and not entered, is emptied
// by the upload after it: "list" is not typed onto it, and the listing
// comes.
TEST_F(HalfTypedLine, AnUploadAfterTerminalModeEmptiesTheUsersLine) {
    write_file(dir.file("kept.bas"), "20 PRINT \"KEPT\"\n");
    const ChildResult down = run_child(sim({"-n", "-d", dir.file("kept.bas")}));
    ASSERT_EQ(down.status, 0) << down.out << down.err;

    PtySession session(sim({"-t", "-u", dir.file("backup")}));
    ASSERT_TRUE(session.wait_for(on_terminal(TerminalStarted))) << session.output();
    session.type("10 REM PARTIAL");
    ASSERT_TRUE(session.wait_for("10 REM PARTIAL")) << session.output();
    session.type("\x1b");
    const PtyExit end = session.wait_exit(60);
    EXPECT_TRUE(end.exited) << session.output();
    EXPECT_EQ(end.status, 0) << session.output();
    EXPECT_EQ(read_file(dir.file("backup.bas")), "20 PRINT \"KEPT\"\r\n");
    // The program is as it was: the partial line was never entered.
    const ChildResult up = run_child(sim({"-u", dir.file("again.bas")}));
    EXPECT_EQ(up.status, 0);
    EXPECT_EQ(read_file(dir.file("again.bas")), "20 PRINT \"KEPT\"\r\n");
}

// Whether the program waits in poll(), as it does for the rest of a FIFO.
bool WaitsInPoll(pid_t pid) {
    const std::string wchan = read_file("/proc/" + std::to_string(pid) + "/wchan");
    return wchan.find("poll") != std::string::npos;
}

// An ending signal in the middle of a line leaves the download as ESC
// does: the GameBoy takes as many backspaces as the line holds characters
// before the signal ends the program, by that signal, with the key log
// and the state file written as every ending signal leaves them.
TEST_F(HalfTypedLine, AnEndingSignalInTheMiddleOfALineRubsItOutBeforeTheProgramEnds) {
    const std::string before = "900 PRINT \"BEFORE\"\n";
    const std::string half = "1000 PRINT \"QQQ";
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        const std::string fifo = dir.file("half.bas");
        unlink(fifo.c_str());
        unlink(state.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        const int writer = open(fifo.c_str(), O_RDWR);  // held open: the file goes on
        ASSERT_GE(writer, 0);
        PtySession session(sim({"-n", "-d", fifo, "-t"}));
        ASSERT_TRUE(session.wait_for(on_terminal(Download))) << session.output();
        const std::string bytes = before + half;
        ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // Read and typed: the download waits for the rest of the file.
        ASSERT_TRUE(session.wait_until([&] {
            int unread = -1;
            return ioctl(writer, FIONREAD, &unread) == 0 && unread == 0 && WaitsInPoll(session.pid());
        }));
        session.send_signal(signal_number);
        const PtyExit end = session.wait_exit(60);
        close(writer);
        ASSERT_TRUE(end.exited);
        EXPECT_EQ(end.signal, signal_number) << session.output();
        EXPECT_EQ(read_file(keylog), typed_keys::LineCheck + "new\r900 PRINT \"BEFORE\"\r" + half +
                                         std::string(half.size(), '\b'));
        // Terminal mode after it never began.
        EXPECT_EQ(session.output().find(on_terminal(TerminalStarted)), std::string::npos);
        const ChildResult up = run_child(sim({"-u", dir.file("check.bas")}));
        EXPECT_EQ(up.status, 0);
        EXPECT_EQ(read_file(dir.file("check.bas")), listing_after_download(before));
    }
}

}  // namespace
