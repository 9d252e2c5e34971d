// What the user typed or listed is not lost without a word: keys pasted into
// terminal mode, slips of the clock during a download or an upload, an
// upload that never gets its listing. Through ravlo-sim, on real files and a
// pseudo-terminal; the editing rules' own model says what the GameBoy must
// hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "editing_model.h"
#include "messages.h"
#include "pty_session.h"
#include "sim_fixture.h"
#include "typed_keys.h"

namespace {

using namespace messages;

constexpr int ShiftedIdleRun = 512;  // as the manual gives it

std::string Tail(const std::string& output) {
    return output.size() <= 600 ? output : "..." + output.substr(output.size() - 600);
}

// The listing the editing rules make of a file downloaded after "new".
std::string Listing(const std::string& file) {
    editing_model::ModelGameBoy model;
    for (const char c : editing_model::Typed(file, {true, false, false, false})) {
        model.key(c);
    }
    return model.listing();
}

// Forty numbered lines, "@" in each, one of them "... @ HOME".
std::string FortyLines(const char* line_end) {
    std::string text;
    for (int n = 1; n <= 40; n++) {
        text += std::to_string(n * 10) + (n == 17 ? " PRINT \"GO @ HOME\"" : " PRINT \"@" + std::to_string(n) + "@@\"") +
                line_end;
    }
    return text;
}

// Lines out of order, replaced and deleted, spaces around the number, a
// line longer than the interpreter takes, "new" in the middle.
const std::string Edited = std::string("99 GONE\n") + "new\r\n" + "30 PRINT \"THIRTY\"\r\n" + "  20   LET A=1\n" +
                           "30 PRINT \"REPLACED\"\n" + "40 " + std::string(300, 'X') + "\n" +
                           "00050 LEADING ZEROS\n" + "20\n" + "60 DELETED\n60   \n" + "5 LAST @\n";

class LinkIntegrity : public SimFixture {
protected:
    std::string upload() {
        const ChildResult up = run_child({RAVLO_SIM_PATH, "--ideal", "--state", state, "-u", dir.file("back.bas")});
        EXPECT_EQ(up.status, 0) << up.out << up.err;
        return read_file(dir.file("back.bas"));
    }
};

TEST_F(LinkIntegrity, AFortyLinePasteWithAtSignsLandsExactlyInTheProgram) {
    // The GameBoy at its own speed, at the recommended -w: a line takes it a
    // while to enter, and the keys behind it wait on the PC.
    PtySession session({RAVLO_SIM_PATH, "--state", state, "-w", "8000", "-t"});
    ASSERT_TRUE(session.wait_for(on_terminal(Opening + TerminalStarted))) << session.output();
    const std::string paste = FortyLines("\r");
    session.type(paste);
    ASSERT_TRUE(session.wait_for("400 PRINT \"@40@@\"\r\n", 120)) << Tail(session.output());
    session.type("\x1b");
    const PtyExit end = session.wait_exit();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(session.output().find(on_terminal(LockLost)), std::string::npos) << Tail(session.output());
    EXPECT_EQ(upload(), Listing(FortyLines("\n")));
}

TEST_F(LinkIntegrity, AOnePulseSlipInTerminalModeRelocksAtOnce) {
    PtySession session(sim({"--phase", "0", "--slip", "200", "-w", "1", "-t"}));
    ASSERT_TRUE(session.wait_for(on_terminal(Opening + TerminalStarted)));
    // The device's idle byte reads 0x40 from the slip on: after a run of
    // them, the lock is sought again.
    const auto garbled = session.read_until(on_terminal(LockLost + Contact + TerminalStarted));
    ASSERT_TRUE(garbled.has_value()) << Tail(session.output());
    EXPECT_LE(garbled->size(), static_cast<size_t>(ShiftedIdleRun + 8)) << Tail(*garbled);
    session.type("new\r10 PRINT \"@\"\rlist\r");
    ASSERT_TRUE(session.wait_for("list\r\n10 PRINT \"@\"\r\nOk\r\n")) << Tail(session.unmatched_output());
    session.type("\x1b");
    EXPECT_EQ(session.wait_exit().status, 0);
}

// One clock pulse missed at various points of a download with -n: the slip
// is seen, and the program ends up exact, or the run fails with a message;
// never status 0 with a wrong copy. The answers listed are only what the
// device said in step: no row of shifted idle bytes among them.
TEST_F(LinkIntegrity, ASlipDuringADownloadWithNewIsMendedOrFailsWithAMessage) {
    struct Case {
        std::string file;
        std::vector<int> slips;
    };
    int mended = 0;
    for (const Case& c : {Case{FortyLines("\n"), {40, 300, 1000, 2000, 3000}}, Case{Edited, {40, 150, 700, 1300}}}) {
        write_file(dir.file("p.bas"), c.file);
        for (const int slip : c.slips) {
            const std::string what = "slip at exchange " + std::to_string(slip);
            const ChildResult r = run_child({RAVLO_SIM_PATH, "--ideal", "--phase", "0", "--slip", std::to_string(slip),
                                             "-w", "1", "-n", "-d", "p.bas", "-u", "back.bas"},
                                            "", dir.path(), 120);
            // The slip comes while the file is typed, so it is seen.
            EXPECT_NE(r.out.find(LockLost), std::string::npos) << what << r.out;
            EXPECT_EQ(r.err.find("@@@@@@@@@@@@@@@@"), std::string::npos) << what << r.err;
            if (r.status == 0) {
                EXPECT_EQ(read_file(dir.file("back.bas")), Listing(c.file)) << what << r.err;
                EXPECT_NE(r.err.find("ravlo: the link slipped once; the GameBoy's program was listed back and mended"),
                          std::string::npos)
                    << what << r.err;
                mended++;
            } else {
                EXPECT_EQ(r.status, 1) << what;
                EXPECT_NE(r.err.find("ravlo: "), std::string::npos) << what << r.err;
            }
        }
    }
    // A single slip on the instant GameBoy is always mended.
    EXPECT_EQ(mended, 9);
}

// The mend says how many lines it typed again, in words that fit the count.
TEST_F(LinkIntegrity, TheMendSaysHowManyLinesItTypedAgain) {
    write_file(dir.file("p.bas"), "10 REM FIRST\n20 PRINT \"SECOND\"\n30 PRINT \"THIRD\"\n40 END\n");
    const struct {
        int slip;
        const char* says;
    } cases[] = {
        {40, "(0 lines typed again)\n"},
        {50, "(2 lines typed again)\n"},
        {60, "(1 line typed again)\n"},
    };
    for (const auto& c : cases) {
        const ChildResult r = run_child({RAVLO_SIM_PATH, "--ideal", "--phase", "0", "--slip", std::to_string(c.slip),
                                         "-w", "1", "-n", "-d", "p.bas"},
                                        "", dir.path(), 120);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(std::string("ravlo: the link slipped once; the GameBoy's program was listed back and "
                                         "mended ") + c.says),
                  std::string::npos)
            << "slip at exchange " << c.slip << ": " << r.err;
    }
}

TEST_F(LinkIntegrity, ASlipWithoutNewFailsAndTypesNoSaveOrRun) {
    write_file(dir.file("p.bas"), FortyLines("\n"));
    const ChildResult r =
        run_child(sim({"--phase", "0", "--slip", "300", "-w", "1", "-s", "-r", "-d", dir.file("p.bas")}), "", "", 120);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(LockLost), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("without -n the program the GameBoy held before is not known"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ravlo: save, auto and run were not typed"), std::string::npos) << r.err;
    const std::string keys = read_file(keylog);
    EXPECT_FALSE(keys.ends_with("save\r") || keys.ends_with("run\r")) << Tail(keys);
}

TEST_F(LinkIntegrity, VerifyChecksADownloadThatSawNothingAmissAgainstTheEditingRules) {
    write_file(dir.file("p.bas"), Edited);
    const ChildResult r = run_child(sim({"-w", "1", "--verify", "-n", "-d", dir.file("p.bas")}), "", "", 120);
    EXPECT_EQ(r.status, 0) << r.err;
    // The listing agreed: nothing was typed again, nothing said.
    EXPECT_EQ(r.err.find("mended"), std::string::npos) << r.err;
    EXPECT_NE(read_file(keylog).find("list"), std::string::npos);
    EXPECT_EQ(upload(), Listing(Edited));
}

// A game that rings the bell at each answer, run by the file itself and
// given its answers there, as a script plays a game.
const std::string BellGame = "10 INPUT A\n20 PRINT CHR$(7);\"GOT\";A\n30 GOTO 10\nrun\n1\n2\n3\n";
const std::string BellGameListing = "10 INPUT A\r\n20 PRINT CHR$(7);\"GOT\";A\r\n30 GOTO 10\r\n";

TEST_F(LinkIntegrity, AGameThatRingsTheBellIsNoSlipWhenTheFileRunsIt) {
    write_file(dir.file("p.bas"), BellGame);
    const std::string transcript = dir.file("transcript");
    const ChildResult r =
        run_child(sim({"--phase", "0", "--transcript", transcript, "-w", "1", "-n", "-d", dir.file("p.bas")}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, Banner + PortOne + Download);
    EXPECT_EQ(r.err.find("ravlo:"), std::string::npos) << r.err;
    // The game rang and took every answer; "list" never went to it.
    EXPECT_NE(read_file(transcript).find("? 3\r\aGOT 3 \r"), std::string::npos) << Tail(read_file(transcript));
    EXPECT_EQ(read_file(keylog),
              typed_keys::LineCheck + "new\r10 INPUT A\r20 PRINT CHR$(7);\"GOT\";A\r30 GOTO 10\rrun\r1\r2\r3\r");
    EXPECT_EQ(upload(), BellGameListing);
}

// A check the file's own "run" leaves no room for: the game takes what is
// typed, so the program is not listed back, and the download fails with a
// word when it was asked for or when the link slipped.
TEST_F(LinkIntegrity, AFileThatRunsTheProgramIsNotListedBackWhileItRuns) {
    struct Case {
        std::vector<std::string> options;
        std::string said;
        bool slipped;
    };
    write_file(dir.file("p.bas"), BellGame);
    for (const Case& c : {Case{{"--verify"}, "ravlo: line 4 of the file ran the program, so the GameBoy's program was "
                                             "not listed back to be checked\n",
                               false},
                          // A slip while the answers are typed.
                          Case{{"--phase", "0", "--slip", "330"},
                               "ravlo: the link slipped once, and line 4 of the file ran the program, so the "
                               "GameBoy's program cannot be listed back and mended\n",
                               true}}) {
        std::vector<std::string> args = c.options;
        for (const char* a : {"-w", "1", "-n", "-r", "-d"}) args.push_back(a);
        args.push_back(dir.file("p.bas"));
        const ChildResult r = run_child(sim(args));
        EXPECT_EQ(r.status, 1) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("ravlo: save, auto and run were not typed\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find(LockLost) != std::string::npos, c.slipped) << r.out;
        const std::string keys = read_file(keylog);
        EXPECT_EQ(keys.find("list"), std::string::npos) << Tail(keys);
        EXPECT_EQ(upload(), BellGameListing) << c.said;
    }
}

TEST_F(LinkIntegrity, ASlipDuringAnUploadListsAgainAndTheFileIsWhole) {
    write_file(dir.file("p.bas"), FortyLines("\n"));
    ASSERT_EQ(run_child(sim({"-w", "1", "-n", "-d", dir.file("p.bas")})).status, 0);
    write_file(dir.file("back.bas"), "10 REM OLD\r\n");
    // The listing starts some thirty exchanges after the lock.
    const ChildResult r = run_child(sim({"--phase", "0", "--slip", "400", "-w", "1", "-u", dir.file("back.bas")}));
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t uploading = r.out.find(Uploading);
    ASSERT_NE(uploading, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(LockLost, uploading), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir.file("back.bas")), Listing(FortyLines("\n")));
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"back.bas", "gameboy.state", "keys", "p.bas"}));
}

TEST_F(LinkIntegrity, AnUploadAbandonedBeforeTheListingLeavesItsFileByteForByte) {
    const std::string old = "10 REM OLD\r\n\xff\x00 tail";
    write_file(dir.file("back.bas"), old);
    // No answer: the user leaves the lock with ESC.
    const ChildResult r = run_child(sim({"--silent", "-u", dir.file("back.bas")}), "\x1b");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find(Uploading), std::string::npos);
    EXPECT_EQ(read_file(dir.file("back.bas")), old);
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"back.bas", "gameboy.state", "keys"}));
}

}  // namespace
