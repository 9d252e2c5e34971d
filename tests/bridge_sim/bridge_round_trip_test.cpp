// ravlo over the simulated bridge board, as a user runs it: the firmware's
// ELF in simavr with the virtual GameBoy on its pins, a USB latency of 1 ms,
// and ravlo --bridge on the board's pseudo-terminal.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "corpus.h"
#include "listing_model.h"
#include "messages.h"
#include "simulated_board.h"

namespace {

std::string example(const std::string& name) {
    return std::string(PROJECT_SOURCE_DIR) + "/examples/" + name;
}

std::string BridgeLine(const SimulatedBoard& board) {
    return "Bridge board on " + board.path() + ".\n";
}

// Types program in with NEW and lists it back into a file, in one command
// line; the listing as the file went, the board's report.
struct RoundTrip {
    ChildResult result;
    std::string listing;
    std::string report;
};

RoundTrip RoundTripThrough(SimulatedBoard& board, const std::string& program) {
    ScratchDir dir;
    RoundTrip trip;
    trip.result = run_child({RAVLO_PATH, "--bridge", board.path(), "-n", "-d", program, "-u", dir.file("back.bas")},
                            "", "", 120);
    trip.listing = read_file(dir.file("back.bas"));
    trip.report = board.finish();
    return trip;
}

TEST(BridgeRoundTrip, TheExamplesComeBackThroughTheSimulatedBoardAsTheEditingRulesSay) {
    for (const char* name : {"hello.bas", "squares-dos.bas", "guess.bas", "lander.bas"}) {
        SCOPED_TRACE(name);
        SimulatedBoard board;
        const RoundTrip trip = RoundTripThrough(board, example(name));
        ASSERT_EQ(trip.result.status, 0) << trip.result.out << trip.result.err;
        EXPECT_EQ(trip.result.out, messages::Banner + BridgeLine(board) + messages::Download + messages::Upload);
        EXPECT_EQ(trip.listing, listing_after_download(read_file(example(name))));
        // The wire as the GameBoy takes it: no phase too short, no byte lost
        // on the board's serial line, and the latency of USB in the run.
        EXPECT_EQ(report_figure(trip.report, "timing violations"), 0u) << trip.report;
        EXPECT_EQ(report_figure(trip.report, "overruns"), 0u) << trip.report;
        EXPECT_EQ(report_figure(trip.report, "asked again"), 0u) << trip.report;
    }
}

TEST(BridgeRoundTrip, TheCorpusComesBackThroughTheSimulatedBoard) {
    const std::vector<std::filesystem::path> programs = corpus_programs();
    if (programs.empty()) {
        GTEST_SKIP() << "RAVLO_CORPUS_DIR names no corpus";
    }
    for (const std::filesystem::path& program : programs) {
        SCOPED_TRACE(program.filename().string());
        SimulatedBoard board;
        const RoundTrip trip = RoundTripThrough(board, program.string());
        ASSERT_EQ(trip.result.status, 0) << trip.result.out << trip.result.err;
        EXPECT_EQ(trip.listing, listing_after_download(read_file(program.string())));
        EXPECT_EQ(report_figure(trip.report, "overruns"), 0u) << trip.report;
    }
}

// -g means the same over the bridge: the gap the board keeps after each
// byte, and -g auto finds the least the GameBoy takes with the board's
// exchanges one right after the other.
TEST(BridgeRoundTrip, TheGapOfDashGAndDashGAutoTimeTheBoardsWire) {
    for (const char* gap : {"45", "auto"}) {
        SCOPED_TRACE(std::string("-g ") + gap);
        SimulatedBoard board;
        ScratchDir dir;
        const ChildResult r = run_child({RAVLO_PATH, "--bridge", board.path(), "-g", gap, "-n", "-d",
                                         example("hello.bas"), "-u", dir.file("back.bas")},
                                        "", "", 120);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(read_file(dir.file("back.bas")), listing_after_download(read_file(example("hello.bas"))));
        if (std::string(gap) == "auto") {
            // The virtual GameBoy re-arms within 30 us and up to 6 us more.
            const std::string said = "ravlo: -g auto: the GameBoy took a gap of ";
            const size_t at = r.err.find(said);
            ASSERT_NE(at, std::string::npos) << r.err;
            const int took = atoi(r.err.c_str() + at + said.size());
            EXPECT_GE(took, 30) << r.err;
            EXPECT_LE(took, 40) << r.err;
        }
        const std::string report = board.finish();
        EXPECT_EQ(report_figure(report, "timing violations"), 0u) << report;
    }
}

// A GameBoy that is busy now and then misses clock pulses over the board as
// over the parallel port: the PC sees the slips in the board's answers,
// locks again, lists the program back and types again what differs. Each
// run ends with the program exact, or with status 1 and a word on standard
// error: never with status 0 and a wrong copy.
TEST(BridgeRoundTrip, ABusyGameBoysSlipsAreMendedOverTheBoardAsOverTheParallelPort) {
    std::string program;
    for (int n = 10; n <= 300; n += 10) {
        program += std::to_string(n) + " PRINT \"LINE " + std::to_string(n) + " OVER THE BRIDGE\"\n";
    }
    ScratchDir files;
    write_file(files.file("p.bas"), program);
    int mended = 0;
    for (const char* seed : {"1", "2", "3"}) {
        SCOPED_TRACE(std::string("--seed ") + seed);
        SimulatedBoard board({"--seed", seed, "--busy-chance", "0.0005"});
        const RoundTrip trip = RoundTripThrough(board, files.file("p.bas"));
        if (trip.result.status == 0) {
            EXPECT_EQ(trip.listing, listing_after_download(program)) << trip.result.out << trip.result.err;
            if (trip.result.out.find("\nSerial lock lost.\n") != std::string::npos) {
                mended++;
            }
        } else {
            EXPECT_EQ(trip.result.status, 1) << trip.result.out << trip.result.err;
            EXPECT_NE(trip.result.err.find("ravlo: "), std::string::npos) << trip.result.err;
        }
        EXPECT_GT(report_figure(trip.report, "busy re-arms"), 0u) << trip.report;
    }
    EXPECT_GT(mended, 0);
}

// A byte garbled on the serial line, either way: the frame that holds it
// fails its check and is not taken, the PC asks the same question again,
// and the board answers it without clocking the GameBoy twice. A frame of
// the stream a listening board sends (the download's, here: the lock and
// its answers take the first 150 bytes or so) cannot be asked for again:
// the PC sees that one is missing and takes it as lost framing, locks
// again and mends the program.
TEST(BridgeRoundTrip, AGarbledFrameIsRefusedAndAskedAgainAndTheListingStillComesBackWhole) {
    struct Case {
        const char* option;
        const char* byte;
        bool asked_again;
    };
    for (const Case& c : {Case{"--garble-to-board", "40", true}, Case{"--garble-to-pc", "40", true},
                          Case{"--garble-to-board", "2", true}, Case{"--garble-to-pc", "300", false}}) {
        SCOPED_TRACE(std::string(c.option) + " " + c.byte);
        SimulatedBoard board({c.option, c.byte});
        const RoundTrip trip = RoundTripThrough(board, example("hello.bas"));
        ASSERT_EQ(trip.result.status, 0) << trip.result.out << trip.result.err;
        EXPECT_EQ(trip.listing, listing_after_download(read_file(example("hello.bas"))));
        if (c.asked_again) {
            EXPECT_GE(report_figure(trip.report, "asked again"), 1u) << trip.report;
        } else {
            EXPECT_NE(trip.result.out.find("\nSerial lock lost.\n"), std::string::npos) << trip.result.out;
        }
    }
}

// The board's GameBoy keeps its memory in a state file across runs of the
// simulated board, and SIGTERM ends the board as its input's end does.
TEST(BridgeRoundTrip, TheSimulatedBoardEndsOnSigtermAndItsGameBoyKeepsItsStateFile) {
    ScratchDir dir;
    const std::string state = dir.file("gameboy.state");
    {
        SimulatedBoard board({"--state", state});
        const ChildResult r = run_child({RAVLO_PATH, "--bridge", board.path(), "-n", "-d", example("hello.bas")},
                                        "", "", 120);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        board.finish(SIGTERM);
        EXPECT_EQ(board.status(), 0);
    }
    SimulatedBoard board({"--state", state});
    const ChildResult r = run_child({RAVLO_PATH, "--bridge", board.path(), "-u", dir.file("back.bas")}, "", "", 120);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir.file("back.bas")), listing_after_download(read_file(example("hello.bas"))));
}

// A firmware that dawdles after each byte it receives, as one that did too
// much in its receive loop would: the ATmega328P's two-byte FIFO overruns,
// its frames fail their checks, and the PC says the board does not answer.
TEST(BridgeRoundTrip, AFirmwareThatCannotKeepUpWithTheSerialLineFails) {
    SimulatedBoard board({"--firmware", RAVLO_BRIDGE_SLOW_FIRMWARE});
    ScratchDir dir;
    const ChildResult r = run_child({RAVLO_PATH, "--bridge", board.path(), "-d", example("hello.bas")}, "", "", 120);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: No answer from the bridge board on '" + board.path() + "'"), std::string::npos)
        << r.out;
    const std::string report = board.finish();
    EXPECT_GT(report_figure(report, "overruns"), 0u) << report;
    EXPECT_EQ(report_figure(report, "exchanges"), 0u) << report;
}

}  // namespace
