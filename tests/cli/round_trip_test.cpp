// Downloads and uploads end to end: ravlo-sim as a child process, a file
// downloaded and the listing uploaded back in one command line, as users do;
// the virtual GameBoy's memory kept in a state file from one run to the next.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.h"
#include "listing_model.h"
#include "messages.h"
#include "pty_session.h"

namespace {

using namespace messages;

class RoundTrip : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string state = dir.file("gameboy.state");

    ChildResult sim(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {RAVLO_SIM_PATH, "--ideal", "--state", state});
        // An upload that never sees its listing's end would wait for ever.
        return run_child(args, input, dir.path(), 60);
    }
    // Downloads bytes after "new" and uploads the listing back, in one
    // command line.
    std::string download_and_upload(const std::string& bytes, std::vector<std::string> extra = {}) {
        write_file(dir.file("in.bas"), bytes);
        std::vector<std::string> args = extra;
        args.insert(args.end(), {"-w", "20", "-n", "-d", "in.bas", "-u", "out.bas"});
        const ChildResult r = sim(args);
        EXPECT_EQ(r.out, Banner + PortOne + Download + Upload) << r.err;
        EXPECT_EQ(r.status, 0);
        return read_file(dir.file("out.bas"));
    }
};

TEST_F(RoundTrip, DosFileComesBackByteForByte) {
    const std::string program =
        "10 REM DOS LINE ENDS\r\n20 PRINT \"HELLO, WORLD!\"\r\n30 FOR I=1 TO 10: PRINT I;: NEXT I\r\n"
        "40 IF A$ = \"Y\" THEN 20\r\n65535 END\r\n";
    EXPECT_EQ(download_and_upload(program), program);
}

TEST_F(RoundTrip, LinuxFileComesBackWithDosLineEnds) {
    EXPECT_EQ(download_and_upload("10 PRINT 1\n20 PRINT 2\n"), "10 PRINT 1\r\n20 PRINT 2\r\n");
}

TEST_F(RoundTrip, TheDevicesEditingRulesApply) {
    // Line numbers without a space, replaced and deleted lines, blank lines,
    // lines out of order, a command line, and a last line without its end.
    const std::string program =
        "70PRINT \"NO SPACE\"\n10 FIRST\n10   REPLACED\n\n30 THIRD\n1410 GONE\n1410\n"
        "5 FIVE\r\n  20 NOT A PROGRAM LINE\n99999 TOO BIG\nNEW\n40 AFTER NEW\n50 UNFINISHED";
    const std::string listing = download_and_upload(program);
    EXPECT_EQ(listing, "40 AFTER NEW\r\n50 UNFINISHED\r\n");
    EXPECT_EQ(listing, listing_after_download(program));

    const std::string quirks = "70PRINT \"NO SPACE\"\n10 FIRST\n10   REPLACED\n\n1410 GONE\n1410\n5 FIVE\n";
    EXPECT_EQ(download_and_upload(quirks), "5 FIVE\r\n10 REPLACED\r\n70 PRINT \"NO SPACE\"\r\n");
}

TEST_F(RoundTrip, TheLastLineIsEnteredHoweverTheFileEnds) {
    struct Case {
        const char* what;
        std::string file;
        std::string listing;
    };
    const Case cases[] = {
        {"no line end", "10 A\n20 B", "10 A\r\n20 B\r\n"},
        {"CR LF", "10 A\r\n20 B\r\n", "10 A\r\n20 B\r\n"},
        {"a lone CR", "10 A\r20 B\r", "10 A\r\n20 B\r\n"},
        {"a lone LF", "10 A\n20 B\n", "10 A\r\n20 B\r\n"},
        {"skipped bytes after the last line", "10 A\n20 B\t\x1a\xff", "10 A\r\n20 B\x1a\r\n"},
        {"a single line without its end", "10 ONLY", "10 ONLY\r\n"},
        {"an @ after an acknowledgement is a key", "10 A@BC\n20 X@@YZ", "10 A@BC\r\n20 X@@YZ\r\n"},
        {"an empty file", "", ""},
        {"nothing to type", "\t\f\x01", ""},
    };
    for (const Case& c : cases) {
        const std::string listing = download_and_upload(c.file, {"--ideal"});
        EXPECT_EQ(listing, c.listing) << c.what;
        EXPECT_EQ(listing_after_download(c.file), c.listing) << c.what;
    }
}

TEST_F(RoundTrip, EveryPhaseAndAcknowledgementDelay) {
    const std::string program = "10 A\r\n20 B\r\n";
    for (const char* phase : {"0", "3", "7"}) {
        for (const char* delay : {"1", "20"}) {
            EXPECT_EQ(download_and_upload(program, {"--phase", phase, "--ack-delay", delay}), program)
                << phase << " " << delay;
        }
    }
}

TEST_F(RoundTrip, SeveralActionsInOneCommandLine) {
    write_file(dir.file("a.bas"), "10 A\n");
    write_file(dir.file("b.bas"), "20 B");
    const ChildResult r =
        sim({"-w", "20", "-u", "before.bas", "-n", "-d", "a", "-u", "middle", "-d", "b", "-u", "after.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Banner + PortOne + Upload + Download + Upload + Download + Upload);
    EXPECT_EQ(read_file(dir.file("before.bas")), "");
    EXPECT_EQ(read_file(dir.file("middle.bas")), "10 A\r\n");
    // The "new" flag stays set: the second download cleared the first.
    EXPECT_EQ(read_file(dir.file("after.txt")), "20 B\r\n");
}

TEST_F(RoundTrip, UploadWriteErrorIsReported) {
    ASSERT_EQ(download_and_upload("10 A\n"), "10 A\r\n");
    ASSERT_EQ(symlink("/dev/full", dir.file("full.txt").c_str()), 0);
    const ChildResult r = sim({"-w", "20", "-u", "full.txt"});
    EXPECT_EQ(r.out, Banner + PortOne + Upload + "Error writing file 'full.txt'\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(RoundTrip, DownloadReadErrorIsReported) {
    // The program's own memory file opens, but its first page cannot be read.
    ASSERT_EQ(symlink("/proc/self/mem", dir.file("mem.bas").c_str()), 0);
    const ChildResult r = sim({"-w", "20", "-d", "mem"});
    EXPECT_EQ(r.out, Banner + PortOne + Download + "Error reading file 'mem.bas'\n");
    EXPECT_EQ(r.err, "ravlo: Input/output error\n");  // the system's reason
    EXPECT_EQ(r.status, 1);
}

TEST_F(RoundTrip, AFolderToDownloadIsRefusedBeforeTheGameBoyIsTouched) {
    const std::string program = "10 PRINT \"KEPT\"\r\n";
    ASSERT_EQ(download_and_upload(program), program);
    ASSERT_EQ(mkdir(dir.file("folder.bas").c_str(), 0755), 0);
    // "new" would come first and erase the program if the folder were found
    // out only when it is read.
    const ChildResult r = sim({"-w", "20", "-n", "-d", "folder", "-u", "after.bas"});
    EXPECT_EQ(r.out, Banner + "Error opening file 'folder.bas'\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(dir.file("after.bas")));
    const ChildResult back = sim({"-w", "20", "-u", "back.bas"});
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(read_file(dir.file("back.bas")), program);
}

// A FIFO whose writer holds it open and has not written: the download
// waits for the file and the keyboard together, so ESC ends it (nothing was
// typed) and the next action runs.
TEST_F(RoundTrip, EscapeEndsADownloadFromAFifoWhoseWriterStalled) {
    const std::string fifo = dir.file("stalled.bas");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const int writer = open(fifo.c_str(), O_RDWR);  // the stalled writer
    ASSERT_GE(writer, 0);
    PtyOptions options;
    options.cwd = dir.path();
    PtySession session({RAVLO_SIM_PATH, "--ideal", "--state", state, "-w", "20", "-d", "stalled.bas", "-u", "out.bas"},
                       options);
    ASSERT_TRUE(session.wait_for(on_terminal(Download))) << session.output();
    session.type("\x1b");
    ASSERT_TRUE(session.wait_for(on_terminal(Upload))) << session.output();
    const PtyExit end = session.wait_exit();
    close(writer);
    EXPECT_TRUE(end.exited) << session.output();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(read_file(dir.file("out.bas")), "");
}

TEST_F(RoundTrip, EscapeOnASilentCableEndsEachActionAndTheNextRuns) {
    // The upload abandoned before the listing leaves its file as it was.
    write_file(dir.file("x.bas"), "10 REM KEPT\r\n");
    std::vector<std::string> args{RAVLO_SIM_PATH, "--ideal", "--silent", "-t", "-u", "x", "-d", "x.bas"};
    const ChildResult r = run_child(args, "\x1b\x1b\x1b", dir.path());
    EXPECT_EQ(r.out, Banner + PortOne + Opening + Opening + Opening);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("x.bas")), "10 REM KEPT\r\n");
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"x.bas"});
}

TEST_F(RoundTrip, SilentCableKeepsWaitingUntilEscape) {
    // Keys from a pipe, messages on a terminal, where they show at once: the
    // ESC comes once the lock is seen waiting, after another key.
    PtyOptions options;
    options.input_from_pipe = true;
    PtySession session({RAVLO_SIM_PATH, "--ideal", "--silent", "-t"}, options);
    ASSERT_TRUE(session.wait_for(on_terminal(Banner + PortOne + Opening))) << session.output();
    session.type("x");
    session.type("\x1b");
    const PtyExit end = session.wait_exit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(session.unmatched_output(), "");
}

TEST_F(RoundTrip, TerminalThenUpload) {
    ASSERT_EQ(download_and_upload("10 KEPT\n"), "10 KEPT\r\n");
    const ChildResult r = sim({"-w", "20", "-t", "-u", "after"}, "\x1b");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Banner + PortOne + Opening + Upload);
    EXPECT_EQ(read_file(dir.file("after.bas")), "10 KEPT\r\n");
}

TEST_F(RoundTrip, StateFileThatIsNotOneIsRefusedAndKept) {
    write_file(state, "10 PRINT \"THIS IS A BASIC FILE\"\n");
    const ChildResult r = sim({"-t"}, "\x1b");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(state), std::string::npos) << r.err;
    EXPECT_EQ(read_file(state), "10 PRINT \"THIS IS A BASIC FILE\"\n");
}

}  // namespace
