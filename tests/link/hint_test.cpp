// The hint a long wait gives on standard error, against a scripted device
// and a scripted clock: when it comes, what it says, and that the wire does
// not notice it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "actions/actions.h"
#include "link/lock.h"
#include "link/port.h"
#include "recording_platform.h"

namespace {

constexpr const char* NoAnswer = "no answer from the GameBoy has been read back for 3 seconds";
constexpr const char* Stalled = "the GameBoy has not answered for 3 seconds";

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        count++;
    }
    return count;
}

// A device that never answers idle (status bit 6 always high: 0xFF), a clock
// that moves ns_per_read each reading, and ESC after `esc_after` exchanges.
// Returns what SerialLock printed on standard error.
std::string LockThatNeverFrames(uint64_t ns_per_read, uint64_t esc_after, uint16_t gap_us = 0) {
    StartRecordedPort(true);
    Recorder.ns_per_clock_read = ns_per_read;
    WireGapUs = gap_us;
    Recorder.key_after_exchanges(esc_after, 27);
    testing::internal::CaptureStderr();
    EXPECT_EQ(SerialLock(), 1);
    WireGapUs = 0;
    return testing::internal::GetCapturedStderr();
}

// The lock reads the clock once as it starts and once after each exchange:
// with 50 us a reading, three seconds have gone by after 60000 exchanges.
TEST(Hint, TheLockHintsOnceAfterThreeSecondsWithoutAnAnswer) {
    struct Case {
        uint64_t esc_after;
        size_t hints;
    };
    for (const Case c : {Case{59000, 0}, Case{61000, 1}, Case{150000, 1}}) {
        const std::string err = LockThatNeverFrames(50000, c.esc_after);
        EXPECT_EQ(Count(err, NoAnswer), c.hints) << c.esc_after << ": " << err;
        EXPECT_EQ(Count(err, "ravlo: "), c.hints) << err;
        EXPECT_EQ(Count(err, Stalled), 0u);
    }
}

// The measuring spin reads the clock before and after 20000 counts, one
// reading (50 us) apart: 2.5 ns a count. Three spins must outlast 36 us:
// 36000 / (3 x 2.5) = 4800 counts at least, and twice that, in thousands.
TEST(Hint, TheLockHintSaysWhichWaitDelayToTry) {
    const std::string err = LockThatNeverFrames(50000, 61000);
    EXPECT_NE(err.find("one count takes\n  2.50 ns here, so -w must be 4800 at least. Try -w 10000, or -g 45"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Check the cable"), std::string::npos);
    EXPECT_NE(err.find("ESC ends the wait"), std::string::npos);
}

TEST(Hint, AWaitDelayThatIsEnoughAlreadyIsSaidToBe) {
    // 1 ms a reading: 50 ns a count, 240 counts at least.
    StartRecordedPort(true);
    WaitDelay = 300;
    Recorder.ns_per_clock_read = 1000000;
    Recorder.key_after_exchanges(3100, 27);
    testing::internal::CaptureStderr();
    EXPECT_EQ(SerialLock(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    WaitDelay = 1;
    EXPECT_NE(err.find(NoAnswer), std::string::npos) << err;
    EXPECT_NE(err.find("-w 300 gives the GameBoy the 36 us"), std::string::npos) << err;
    EXPECT_EQ(err.find("Try -w"), std::string::npos) << err;
}

// By the clock, the hint speaks of -g: a gap shorter than a GameBoy needs
// gets the one that works for it, a gap long enough is said to be.
TEST(Hint, ALinkTimedByTheClockIsToldWhichGapToTry) {
    struct Case {
        uint16_t gap;
        const char* says;
    };
    for (const Case c : {Case{10, "-g 10 may be too short a gap for it: a GameBoy needs about 36 us\n"
                                  "  between two bytes. Try -g 45."},
                         Case{45, "-g 45 gives the GameBoy the 36 us or so that it needs between two bytes"}}) {
        const std::string err = LockThatNeverFrames(50000, 61000, c.gap);
        EXPECT_EQ(Count(err, NoAnswer), 1u) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(err.find("-w"), std::string::npos) << err;
    }
}

TEST(Hint, AStalledWaitNamesAGapThatWorks) {
    struct Case {
        uint16_t gap;
        const char* says;
    };
    for (const Case c : {Case{0, "A link timed by the clock keeps its gap on any PC: try -g 45."},
                         Case{20, "If slips come often, raise -g: -g 45 or more."},
                         Case{60, "If slips come often, raise -g: -g 90 or more."}}) {
        StartRecordedPort(false);
        WireGapUs = c.gap;
        // Text without a line end: the wait goes on, but nothing it waits for
        // comes.
        Recorder.answer_bytes(std::vector<uint8_t>(5000, 'k'));
        Recorder.ns_per_clock_read = 1000000;
        Recorder.key_after_exchanges(4000, 27);
        testing::internal::CaptureStderr();
        EXPECT_EQ(WaitCR(), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        WireGapUs = 0;
        EXPECT_EQ(Count(err, Stalled), 1u) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
}

TEST(Hint, TheWireIsTheSameWithAndWithoutTheHint) {
    LockThatNeverFrames(0, 70000);
    const std::vector<PortAccess> still = Recorder.accesses;
    const std::string err = LockThatNeverFrames(50000, 70000);
    ASSERT_EQ(Count(err, NoAnswer), 1u);
    ASSERT_EQ(Recorder.accesses.size(), still.size());
    for (size_t i = 0; i < still.size(); i++) {
        const PortAccess& a = Recorder.accesses[i];
        ASSERT_TRUE(a.write == still[i].write && a.address == still[i].address && a.value == still[i].value)
            << "access " << i;
    }
}

// The other waits: 1 ms a reading, and a device that answers 0x00 for ever.
struct StallCase {
    const char* wait;
    uint64_t esc_after;
    size_t hints;
};

class StallTest : public ::testing::TestWithParam<StallCase> {};

TEST_P(StallTest, AWaitThatGoesOnForThreeSecondsHintsOnce) {
    const StallCase& c = GetParam();
    StartRecordedPort(false);
    Recorder.ns_per_clock_read = 1000000;
    Recorder.key_after_exchanges(c.esc_after, 27);
    const std::string wait = c.wait;
    testing::internal::CaptureStderr();
    if (wait == "transfer") {
        EXPECT_EQ(SerialTransferWait('A'), 1);
    } else if (wait == "cr") {
        EXPECT_EQ(WaitCR(), 1);
    } else if (wait == "ready") {
        EXPECT_EQ(WaitReady(true, 0x40), 27);
    } else if (wait == "attention") {
        // Framed at once, then the attention byte is never acknowledged.
        Recorder.answer_bytes(std::vector<uint8_t>(5, 0x80));
        EXPECT_EQ(SerialLock(), 1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(err, Stalled), c.hints) << err;
    EXPECT_EQ(Count(err, NoAnswer), 0u) << err;
    if (c.hints > 0) {
        EXPECT_NE(err.find("ESC ends the wait; uploading the program back (-u) shows what arrived."),
                  std::string::npos)
            << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, StallTest,
                         ::testing::Values(StallCase{"transfer", 2900, 0}, StallCase{"transfer", 3100, 1},
                                           StallCase{"transfer", 9000, 1}, StallCase{"cr", 2900, 0},
                                           StallCase{"cr", 9000, 1}, StallCase{"ready", 9000, 1},
                                           StallCase{"attention", 9000, 1}));

// Each acknowledged character is a wait of its own: a download whose every
// character takes two seconds gives no hint, however long it runs.
TEST(Hint, ADownloadOfSlowAcknowledgementsGivesNone) {
    StartRecordedPort(false);
    Recorder.ns_per_clock_read = 1000000;
    Recorder.answer_bytes(std::vector<uint8_t>(5, 0x80));
    Recorder.answer_bytes({0x01, 0x01});
    for (int c = 0; c < 4; c++) {
        Recorder.answer_bytes(std::vector<uint8_t>(2000, 0x80));
        Recorder.answer_bytes({0x01});
    }
    FILE* fp = tmpfile();
    fputs("10A\r", fp);
    rewind(fp);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    DownloadFile(fp, "slow.bas");
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    fclose(fp);
    EXPECT_EQ(err, "");
    EXPECT_EQ(Recorder.sent_bytes().size(), 5 + 2 + 4 * 2001u);
}

// The listing's wait starts again with every byte that arrives: a listing
// that keeps coming gives no hint, one that stops for three seconds does.
TEST(Hint, AnUploadHintsOnlyWhenTheListingStops) {
    for (const bool stops : {false, true}) {
        StartRecordedPort(false);
        Recorder.ns_per_clock_read = 1000000;
        Recorder.answer_bytes(std::vector<uint8_t>(5, 0x80));
        Recorder.answer_bytes({0x01, 0x01});                  // attention, ready
        Recorder.answer_bytes({0x01, 0x01, 0x01, 0x01, 0x80});  // "list" and its CR
        Recorder.answer_bytes({13});                            // the end of the command's line
        Recorder.answer_bytes({'1', '0', ' '});                 // a listing begins with its number
        Recorder.answer_bytes(std::vector<uint8_t>(4997, 'A'));  // some 10 seconds of listing
        if (stops) {
            Recorder.answer_bytes(std::vector<uint8_t>(4000, 0x80));
        }
        Recorder.answer_bytes({13, 'O'});
        FILE* fp = tmpfile();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        UploadFile(fp, "out.bas", true);
        const std::string err = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        fclose(fp);
        EXPECT_EQ(Count(err, Stalled), stops ? 1u : 0u) << stops << ": " << err;
        EXPECT_TRUE(Recorder.status_bits.empty()) << "the upload ended early";
    }
}

}  // namespace
