// A download lists on standard error what the device answered, as a user
// sees it from ravlo-sim: each refused line by its number in the file.
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "typed_keys.h"

namespace {

const std::string Start = "ravlo 1.0 - PC to GameBoy link for Rarera BASIC\n"
                          "Parallel port 1 is located at 378h.\n";
const std::string Download = "Press ESC to exit.\nTrying to contact GameBoy....\nDownloading file...\n";

TEST(DownloadAnswers, RefusedLinesOnStandardErrorStandardOutputAsEver) {
    ScratchDir dir;
    // Line 3 is no command, line 5's number is too large for a program line.
    write_file(dir.file("prog.bas"), "10 REM FINE\r\n20 PRINT \"HI\"\r\nTHIS IS NO COMMAND\r\n30 END\r\n"
                                     "99999 PRINT \"LOST\"\r\n");
    const ChildResult r = run_child({RAVLO_SIM_PATH, "--ideal", "--keylog", dir.file("keys"), "-w", "5", "-n", "-s",
                                     "-a", "-d", "prog"},
                                    "", dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Start + Download);
    EXPECT_EQ(r.err, "line 3: ?SYNTAX ERROR\nline 5: ?SYNTAX ERROR\n");
    // Typed as ever: every byte of the file and the commands, nothing more.
    EXPECT_EQ(read_file(dir.file("keys")), typed_keys::LineCheck +
              "new\r10 REM FINE\r20 PRINT \"HI\"\rTHIS IS NO COMMAND\r30 END\r99999 PRINT \"LOST\"\rsave\rauto\r");
}

TEST(DownloadAnswers, EachDownloadListsItsOwn) {
    ScratchDir dir;
    write_file(dir.file("a.bas"), "NONSENSE\n10 A\n");
    write_file(dir.file("b.bas"), "10 B\n\n20 C\n70000\n");
    write_file(dir.file("c.bas"), "10 D\n");
    const ChildResult r = run_child(
        {RAVLO_SIM_PATH, "--ideal", "-w", "5", "-d", "a", "-n", "-d", "b", "-d", "c"}, "", dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Start + Download + Download + Download);
    // b's line 2 is empty: the device's "Ok" to it is no answer.
    EXPECT_EQ(r.err, "line 1: ?SYNTAX ERROR\nline 4: ?SYNTAX ERROR\n");
}

// A last line without its line end gets one typed after it, and its answer
// is heard like any other line's, before the commands that follow.
TEST(DownloadAnswers, AnUnendedLastLineIsAnsweredToo) {
    ScratchDir dir;
    write_file(dir.file("prog.bas"), "10 A\nNO COMMAND");
    const ChildResult r =
        run_child({RAVLO_SIM_PATH, "--ideal", "-w", "5", "-n", "-s", "-d", "prog"}, "", dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Start + Download);
    EXPECT_EQ(r.err, "line 2: ?SYNTAX ERROR\n");
}

}  // namespace
