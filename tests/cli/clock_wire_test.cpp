// ravlo-sim with the wire timed by the clock (-g), as a user meets it: the
// same register accesses as -w, phases and gaps as long as asked on the
// trace, a gap below the GameBoy's re-arm losing pulses as too small a -w
// does, one above it round-tripping exactly, -g auto settling on a gap the
// GameBoy takes; and the word about a -w that is too fast, before the lock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "sim_report.h"
#include "messages.h"
#include "vcd_reader.h"

namespace {

using messages::Banner;
using messages::PortOne;
const std::string& Contact = messages::Opening;
const std::string NoAnswer = "ravlo: no answer from the GameBoy has been read back for 3 seconds.";
const std::string TooFast = "ravlo: -w 500 is too fast for the GameBoy";
const std::string Chosen = "ravlo: -g auto: the GameBoy took a gap of ";

using sim_report::Probe;

using sim_report::Count;

// Some 900 bytes in the form the interpreter lists them.
std::string Program() {
    std::string program;
    for (int number = 10; number <= 300; number += 10) {
        program += std::to_string(number) + " PRINT \"LINE " + std::to_string(number) + " TIMED BY THE CLOCK\"\r\n";
    }
    return program;
}

std::vector<std::string> Sim(std::vector<std::string> model, const std::vector<std::string>& args) {
    model.insert(model.begin(), {RAVLO_SIM_PATH, "--report"});
    model.insert(model.end(), args.begin(), args.end());
    return model;
}

Vcd ReadDump(const std::string& path) {
    Vcd vcd;
    std::string error;
    EXPECT_TRUE(vcd.parse(read_file(path), error)) << error;
    return vcd;
}

// The lines' changes in order, their times left out.
std::vector<std::pair<std::string, char>> Sequence(const Vcd& dump) {
    std::vector<std::pair<std::string, char>> changes;
    for (const VcdChange& change : dump.changes) {
        changes.emplace_back(change.line, change.value);
    }
    return changes;
}

// The instant GameBoy, the same phase: the two runs differ in their waits
// alone. Every change of the clock, of the data to the GameBoy and of its
// serial out comes in the same order.
TEST(ClockWire, TheTraceOfGIsTheTraceOfWTimesApart) {
    ScratchDir dir;
    write_file(dir.file("p.bas"), Program());
    std::vector<Vcd> dumps;
    for (const std::vector<std::string>& timing : {std::vector<std::string>{"-w", "1"}, {"-g", "45"}}) {
        std::vector<std::string> args{"--ideal", "--phase", "3", "--trace", dir.file("t.vcd")};
        args.insert(args.end(), timing.begin(), timing.end());
        args.insert(args.end(), {"-n", "-d", "p.bas", "-u", "back.bas"});
        const ChildResult r = run_child(Sim({}, args), "", dir.path(), 120);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir.file("back.bas")), Program()) << timing[0];
        dumps.push_back(ReadDump(dir.file("t.vcd")));
    }
    ASSERT_GT(dumps[0].falling_clock_edges(), 8 * 4 * static_cast<int>(Program().size()));
    EXPECT_TRUE(Sequence(dumps[0]) == Sequence(dumps[1]));
}

// By the clock, on the trace's own times (each access's): every phase of the
// clock lasts 1 us at least, and a high phase of 45 us or more stands before
// each byte, so that the pulses between two of them are a byte's 8, or 9
// where the next exchange's extra pulse of the lock's search follows the
// byte at once, never more; an extra pulse after a quiet wire stands alone.
TEST(ClockWire, EveryPhaseLastsAMicrosecondAndEveryByteFollowsItsGap) {
    ScratchDir dir;
    write_file(dir.file("p.bas"), Program());
    const ChildResult r = run_child(Sim({"--ideal", "--phase", "5", "--trace", dir.file("t.vcd")},
                                        {"-g", "45", "-n", "-d", "p.bas", "-u", "back.bas"}),
                                    "", dir.path(), 120);
    ASSERT_EQ(r.status, 0) << r.err;
    const Vcd dump = ReadDump(dir.file("t.vcd"));
    uint64_t last_edge = 0;
    bool seen_edge = false;
    int pulses = 0;
    std::vector<int> groups;
    uint64_t shortest = UINT64_MAX;
    for (const VcdChange& change : dump.changes) {
        if (change.line != "clock") {
            continue;
        }
        if (seen_edge) {
            const uint64_t phase = change.time - last_edge;
            shortest = phase < shortest ? phase : shortest;
            if (change.value == '0' && phase >= 45000) {
                groups.push_back(pulses);
                pulses = 0;
            }
        }
        pulses += change.value == '0';
        seen_edge = true;
        last_edge = change.time;
    }
    groups.push_back(pulses);
    EXPECT_GE(shortest, 1000u);
    ASSERT_GT(groups.size(), 4 * Program().size());
    int bytes = 0;
    for (size_t i = 1; i < groups.size(); i++) {
        // Never more: two bytes with no gap between them would make 16. (A
        // long phase within a byte, when the PC was held up, splits one.)
        EXPECT_LE(groups[i], 9) << "group " << i;
        bytes += groups[i] >= 8;
    }
    EXPECT_GT(bytes, 4 * static_cast<int>(Program().size()));
}

// The timed GameBoy at its defaults re-arms in 30 to 36 us: a gap of 10 us
// loses pulses after every byte as -w 1 does, and the lock is never found.
TEST(ClockWire, AGapBelowTheReArmLosesPulsesAsTooSmallAWaitDelayDoes) {
    struct Case {
        std::vector<std::string> timing;
        const char* advice;
    };
    for (const Case& c : {Case{{"-w", "1"}, "Try -w "}, Case{{"-g", "10"}, "Try -g 45."}}) {
        ScratchDir dir;
        write_file(dir.file("p.bas"), Program());
        std::vector<std::string> args = c.timing;
        args.insert(args.end(), {"-n", "-d", "p.bas"});
        const ChildResult r = run_child_answering(Sim({}, args), NoAnswer, "\x1b", dir.path(), 120);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, Banner + PortOne + Contact) << c.timing[0];
        EXPECT_EQ(Count(r.err, NoAnswer), 1u) << r.err;
        EXPECT_NE(r.err.find(c.advice), std::string::npos) << r.err;
        EXPECT_GT(Probe(r.err, "pulses_missed"), 1000) << r.err;
        EXPECT_EQ(Probe(r.err, "timing_violations"), 0) << r.err;
    }
}

// A gap that outlasts the re-arm round-trips exactly, whatever the re-arm:
// -g follows a slower GameBoy by its value alone. No hint, no word.
TEST(ClockWire, AGapThatOutlastsTheReArmRoundTripsExactly) {
    struct Case {
        std::vector<std::string> model;
        const char* gap;
    };
    for (const Case& c : {Case{{"--seed", "3"}, "45"}, Case{{"--seed", "4", "--rearm-us", "100"}, "120"}}) {
        ScratchDir dir;
        write_file(dir.file("p.bas"), Program());
        const ChildResult r = run_child_answering(Sim(c.model, {"-g", c.gap, "-n", "-d", "p.bas", "-u", "back.bas"}),
                                                  "ravlo: ", "\x1b", dir.path(), 120);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, Banner + PortOne + Contact + "Downloading file...\n" + Contact + "Uploading file...\n");
        EXPECT_EQ(read_file(dir.file("back.bas")), Program()) << "-g " << c.gap;
        EXPECT_EQ(r.err.find("ravlo: "), std::string::npos) << r.err;
        EXPECT_EQ(Probe(r.err, "timing_violations"), 0) << r.err;
        // The lock's extra pulses that a GameBoy in step ignores, no more.
        EXPECT_LT(Probe(r.err, "pulses_missed"), 40) << r.err;
    }
}

// A second action follows a download within microseconds, the GameBoy still
// in step from it and perhaps still re-arming after its last byte, and its
// lock must be found as the first one was, whatever the PC did between the
// two. Standard input is a pipe that says nothing, as in a user's script
// (each poll of the keyboard is then a system call); standard output is a
// pipe too. A lock that is never found gives the hint of a stalled wait,
// answered with ESC.
TEST(ClockWire, TheLockOfASecondActionAfterADownloadIsFound) {
    using messages::Download;
    using messages::Upload;
    struct Case {
        std::vector<std::string> actions;
        std::string out;
    };
    const std::string Stalled = "ravlo: the GameBoy has not answered for 3 seconds";
    for (const Case& c : {Case{{"-d", "p.bas", "-d", "p.bas"}, Banner + PortOne + Download + Download},
                          Case{{"-n", "-d", "p.bas", "-u", "back.bas"}, Banner + PortOne + Download + Upload}}) {
        for (const char* seed : {"1", "2", "3", "4", "5", "6"}) {
            ScratchDir dir;
            write_file(dir.file("p.bas"), Program());
            std::vector<std::string> args{"-g", "45"};
            args.insert(args.end(), c.actions.begin(), c.actions.end());
            const ChildResult r = run_child_answering(Sim({"--seed", seed}, args), Stalled, "\x1b", dir.path(), 120);
            const std::string what = testing::PrintToString(c.actions) + " --seed " + seed;
            ASSERT_EQ(r.status, 0) << what << r.err;
            EXPECT_EQ(r.out, c.out) << what;
            EXPECT_EQ(r.err.find("ravlo: "), std::string::npos) << what << r.err;
        }
    }
}

// -g auto, once for the command line: the least gap that held, a quarter
// more, said on standard error; the actions go on at it.
TEST(ClockWire, AutoSettlesOnAGapTheGameBoyTakes) {
    struct Case {
        std::vector<std::string> model;
        int least;
        int most;
    };
    for (const Case& c : {Case{{"--seed", "5"}, 36, 60}, Case{{"--seed", "6", "--rearm-us", "100"}, 101, 200},
                          Case{{"--ideal"}, 2, 2}}) {
        ScratchDir dir;
        write_file(dir.file("p.bas"), Program());
        const ChildResult r = run_child_answering(Sim(c.model, {"-g", "auto", "-n", "-d", "p.bas", "-u", "back.bas"}),
                                                  NoAnswer, "\x1b", dir.path(), 120);
        const std::string what = testing::PrintToString(c.model);
        ASSERT_EQ(r.status, 0) << what << r.err;
        EXPECT_EQ(read_file(dir.file("back.bas")), Program()) << what;
        ASSERT_EQ(Count(r.err, Chosen), 1u) << what << r.err;
        const size_t at = r.err.find("going on at -g ");
        ASSERT_NE(at, std::string::npos) << r.err;
        const int gap = atoi(r.err.c_str() + at + 15);
        EXPECT_GE(gap, c.least) << what << r.err;
        EXPECT_LE(gap, c.most) << what << r.err;
        EXPECT_EQ(Count(r.err, "ravlo: "), 1u) << what << r.err;
    }
}

// Before the first lock: with ESC typed ahead the lock ends after its first
// exchange, and the word is there already.
TEST(EarlyWord, ATooFastWaitDelayIsToldBeforeTheFirstLock) {
    ScratchDir dir;
    write_file(dir.file("p.bas"), Program());
    const ChildResult ahead = run_child(Sim({}, {"-w", "500", "-n", "-d", "p.bas"}), "\x1b", dir.path(), 120);
    ASSERT_EQ(ahead.status, 0) << ahead.err;
    EXPECT_EQ(ahead.out, Banner + PortOne + Contact);
    EXPECT_EQ(Count(ahead.err, TooFast), 1u) << ahead.err;
    EXPECT_NE(ahead.err.find("Try -g 45 (the gap timed by the clock), or -w "), std::string::npos) << ahead.err;

    // As a user meets it: the word comes while the lock is sought, and ESC
    // answers it.
    const ChildResult waiting =
        run_child_answering(Sim({}, {"-w", "500", "-n", "-d", "p.bas"}), "Bytes will be lost.", "\x1b", dir.path(), 120);
    ASSERT_EQ(waiting.status, 0) << waiting.err;
    EXPECT_EQ(Count(waiting.err, TooFast), 1u) << waiting.err;
    EXPECT_LT(waiting.err.find(TooFast), waiting.err.find(NoAnswer)) << waiting.err;
}

// The instant GameBoy needs no gap; the timed one's needs follow its own
// re-arm; -w after -g is spins again, -g after -w the clock.
TEST(EarlyWord, OnlyWhereTheSpinsFallShortOfTheGameBoysNeeds) {
    struct Case {
        std::vector<std::string> args;
        const char* word;  // nullptr: none
    };
    for (const Case& c : {Case{{"--ideal", "-w", "500"}, nullptr},
                          Case{{"--rearm-us", "1", "--jitter-us", "0", "-w", "500"}, nullptr},
                          Case{{"-w", "8000"}, nullptr},
                          Case{{"-w", "500", "-g", "45"}, nullptr},
                          Case{{"-g", "45", "-w", "500"}, "ravlo: -w 500 is too fast for the GameBoy: it needs 36 us"},
                          Case{{"--rearm-us", "100", "-w", "2000"},
                               "ravlo: -w 2000 is too fast for the GameBoy: it needs 106 us"}}) {
        ScratchDir dir;
        write_file(dir.file("p.bas"), "10 END\r\n");
        std::vector<std::string> args{RAVLO_SIM_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-d", "p.bas"});
        const ChildResult r = run_child(args, "\x1b", dir.path(), 120);
        const std::string what = testing::PrintToString(c.args);
        ASSERT_EQ(r.status, 0) << what << r.err;
        if (c.word == nullptr) {
            EXPECT_EQ(r.err.find("too fast"), std::string::npos) << what << r.err;
        } else {
            EXPECT_NE(r.err.find(c.word), std::string::npos) << what << r.err;
        }
    }
    // The word for the slower GameBoy names a -g that works for it.
    ScratchDir dir;
    write_file(dir.file("p.bas"), "10 END\r\n");
    const ChildResult slow = run_child({RAVLO_SIM_PATH, "--rearm-us", "100", "-w", "2000", "-d", "p.bas"}, "\x1b",
                                       dir.path(), 120);
    EXPECT_NE(slow.err.find("Try -g 135 "), std::string::npos) << slow.err;
}

TEST(ClockWire, AGapIsMicrosecondsFromOneTo65535OrAuto) {
    const std::string& Refused = messages::NoGapValue;
    for (const std::vector<std::string>& value : {std::vector<std::string>{"0"}, {"x"}, {}, {"65536"}, {"12abc"},
                                                 {"-5"}, {""}, {"autox"}}) {
        std::vector<std::string> args{RAVLO_SIM_PATH, "--ideal", "-g"};
        args.insert(args.end(), value.begin(), value.end());
        args.push_back("-t");
        const ChildResult r = run_child(args, "\x1b", "", 60);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(value);
        EXPECT_EQ(r.out, Banner + Refused) << testing::PrintToString(value);
    }
    for (const char* value : {"1", "65535", "AUTO", "Auto"}) {
        const ChildResult r = run_child({RAVLO_SIM_PATH, "--ideal", "-G", value, "-t"}, "\x1b", "", 60);
        EXPECT_EQ(r.status, 0) << value << r.err;
        EXPECT_EQ(r.out.find("Error"), std::string::npos) << value << r.out;
    }
}

}  // namespace
