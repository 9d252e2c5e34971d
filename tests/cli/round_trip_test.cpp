// Downloads and uploads end to end: ravlo-sim as a child process, the
// virtual GameBoy's memory kept in a state file from one run to the next.
#include <gtest/gtest.h>
#include <unistd.h>

#include "child_process.h"
#include "listing_model.h"

namespace {

const std::string Banner = "ravlo 1.0 - PC to GameBoy link for Rarera BASIC\n";
const std::string PortOne = "Parallel port 1 is located at 378h.\n";
const std::string Contact = "Press ESC to exit.\nTrying to contact GameBoy....\n";

class RoundTrip : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string state = dir.file("gameboy.state");

    ChildResult sim(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {RAVLO_SIM_PATH, "--ideal", "--state", state});
        return run_child(args, input, dir.path());
    }
    // Downloads bytes (after "new") and uploads the listing back.
    std::string download_and_upload(const std::string& bytes, std::vector<std::string> extra = {}) {
        write_file(dir.file("in.bas"), bytes);
        std::vector<std::string> args = extra;
        args.insert(args.end(), {"-w", "20", "-n", "-d", "in.bas"});
        const ChildResult down = sim(args);
        EXPECT_EQ(down.status, 0) << down.out << down.err;
        const ChildResult up = sim({"-w", "20", "-u", "out.bas"});
        EXPECT_EQ(up.out, Banner + PortOne + Contact + "Uploading file...\n");
        EXPECT_EQ(up.status, 0);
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
    // lines out of order, a line without an end, a command line.
    const std::string program =
        "70PRINT \"NO SPACE\"\n10 FIRST\n10   REPLACED\n\n30 THIRD\n1410 GONE\n1410\n"
        "5 FIVE\r\n  20 NOT A PROGRAM LINE\n99999 TOO BIG\nNEW\n40 AFTER NEW\n50 UNFINISHED";
    const std::string listing = download_and_upload(program);
    EXPECT_EQ(listing, "40 AFTER NEW\r\n");
    EXPECT_EQ(listing, listing_after_download(program));

    const std::string quirks = "70PRINT \"NO SPACE\"\n10 FIRST\n10   REPLACED\n\n1410 GONE\n1410\n5 FIVE\n";
    EXPECT_EQ(download_and_upload(quirks), "5 FIVE\r\n10 REPLACED\r\n70 PRINT \"NO SPACE\"\r\n");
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
    write_file(dir.file("b.bas"), "20 B\n");
    const ChildResult r =
        sim({"-w", "20", "-u", "before.bas", "-n", "-d", "a", "-u", "middle", "-d", "b", "-u", "after.txt"});
    EXPECT_EQ(r.status, 0);
    const std::string upload = Contact + "Uploading file...\n";
    const std::string download = Contact + "Downloading file...\n";
    EXPECT_EQ(r.out, Banner + PortOne + upload + download + upload + download + upload);
    EXPECT_EQ(read_file(dir.file("before.bas")), "");
    EXPECT_EQ(read_file(dir.file("middle.bas")), "10 A\r\n");
    // The "new" flag stays set: the second download cleared the first.
    EXPECT_EQ(read_file(dir.file("after.txt")), "20 B\r\n");
}

TEST_F(RoundTrip, UploadWriteErrorIsReported) {
    ASSERT_EQ(download_and_upload("10 A\n"), "10 A\r\n");
    ASSERT_EQ(symlink("/dev/full", dir.file("full.txt").c_str()), 0);
    const ChildResult r = sim({"-w", "20", "-u", "full.txt"});
    EXPECT_EQ(r.out, Banner + PortOne + Contact + "Uploading file...\nError writing file 'full.txt'\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(RoundTrip, DownloadReadErrorIsReported) {
    ASSERT_EQ(mkdir(dir.file("folder.bas").c_str(), 0755), 0);
    const ChildResult r = sim({"-w", "20", "-d", "folder"});
    EXPECT_EQ(r.out, Banner + PortOne + Contact + "Downloading file...\nError reading file 'folder.bas'\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(RoundTrip, EscapeOnASilentCableEndsEachActionAndTheNextRuns) {
    std::vector<std::string> args{RAVLO_SIM_PATH, "--ideal", "--silent", "-t", "-u", "x", "-d", "x.bas"};
    const ChildResult r = run_child(args, "\x1b\x1b\x1b", dir.path());
    EXPECT_EQ(r.out, Banner + PortOne + Contact + Contact + Contact);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("x.bas")), "");
}

TEST_F(RoundTrip, SilentCableKeepsWaitingUntilEscape) {
    // The ESC comes a second late: the lock must still be waiting for it.
    const std::string command = "sleep 1; printf 'x\\033'";
    const ChildResult r = run_child(
        {"/bin/sh", "-c", command + " | '" + std::string(RAVLO_SIM_PATH) + "' --ideal --silent -t; echo status $?"});
    EXPECT_EQ(r.out, Banner + PortOne + Contact + "status 0\n");
}

TEST_F(RoundTrip, TerminalThenUpload) {
    ASSERT_EQ(download_and_upload("10 KEPT\n"), "10 KEPT\r\n");
    const ChildResult r = sim({"-w", "20", "-t", "-u", "after"}, "\x1b");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Banner + PortOne + Contact + Contact + "Uploading file...\n");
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
