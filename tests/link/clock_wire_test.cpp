// The wire timed by the clock (-g) against the recording port and its
// scripted clock: the same register accesses as by spins, and the waits
// read the clock between them.
#include <gtest/gtest.h>

#include <vector>

#include "link/exchange.h"
#include "link/gap_search.h"
#include "link/lock.h"
#include "link/port.h"
#include "recording_platform.h"

namespace {

// The accesses of a few exchanges, locked and not, with a device that
// answers idle bytes.
std::vector<PortAccess> Exchanges(uint16_t gap_us, int16_t wait) {
    StartRecordedPort(true);
    Recorder.ns_per_clock_read = 300;
    WaitDelay = wait;
    WireGapUs = gap_us;
    for (const BOOLEAN lock : {false, true, false, false, true}) {
        SerialTransferDelay(lock, 0xA5);
    }
    WireGapUs = 0;
    WaitDelay = 1;
    return Recorder.accesses;
}

bool Same(const std::vector<PortAccess>& a, const std::vector<PortAccess>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].write != b[i].write || a[i].address != b[i].address || a[i].value != b[i].value) {
            return false;
        }
    }
    return true;
}

TEST(ClockWire, TheRegisterAccessesAreThoseOfTheSpins) {
    const std::vector<PortAccess> spins = Exchanges(0, 500);
    ASSERT_EQ(spins.size(), 3u * 34 + 2u * 32);
    for (const uint16_t gap : {1, 45, 1000}) {
        EXPECT_TRUE(Same(Exchanges(gap, 500), spins)) << "-g " << gap;
    }
}

// Each reading of the scripted clock is 300 ns later than the one before.
// A locked exchange waits its gap before the first bit and a phase of 1 us
// before each other edge: the gap and 15 us at least; an unlocked one 2 us
// more for its extra pulse. Each wait ends within a reading or two of its
// time; by spins the clock is not read at all.
TEST(ClockWire, TheWaitsAreReadFromTheClock) {
    for (const uint64_t gap : {0, 1, 45, 1000}) {
        Exchanges(static_cast<uint16_t>(gap), 1);
        const uint64_t least = gap == 0 ? 0 : 1000 * (4 * gap + 3 * 17 + 2 * 15);
        const uint64_t most = gap == 0 ? 0 : 1000 * (5 * gap + 3 * 17 + 2 * 15) + 5 * 18 * 3 * 300;
        EXPECT_GE(Recorder.clock_ns, least) << "-g " << gap;
        EXPECT_LE(Recorder.clock_ns, most) << "-g " << gap;
    }
}

// -g auto against a scripted device: idle answers, then, in the sixth trial
// (500 us, then 375, 282, 212, 159, 120 held; 105 fails), one that is not;
// the search says that the framing is to be found again, the lock finds it
// (five idle answers, the attention's and the ready's acknowledgements),
// and the gap is 120 us and a quarter.
TEST(GapSearch, TheLeastGapThatHeldAndAQuarterMore) {
    StartRecordedPort(false);
    Recorder.ns_per_clock_read = 1000;
    std::vector<uint8_t> answers(5 * GapTrialExchanges + 10, 0x80);
    answers.push_back(0x40);
    answers.insert(answers.end(), {0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x01});
    Recorder.answer_bytes(answers);
    WireGapUs = GapSearchStartUs;
    GapSearchPending = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(GapSearch(), GapSearchLost);
    EXPECT_EQ(SerialLock(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ravlo: -g auto: the GameBoy took a gap of 120 us; going on at -g 150.\n");
    EXPECT_EQ(WireGapUs, 150);
    EXPECT_FALSE(GapSearchPending);
    EXPECT_TRUE(Recorder.status_bits.empty());
    // The next lock does not search again.
    EXPECT_EQ(GapSearch(), 0);
    WireGapUs = 0;
}

TEST(GapSearch, AbandonedWithEscItWaitsForTheNextLock) {
    StartRecordedPort(false);
    Recorder.ns_per_clock_read = 1000;
    Recorder.answer_bytes(std::vector<uint8_t>(2000, 0x80));
    Recorder.key_after_exchanges(700, 27);
    WireGapUs = GapSearchStartUs;
    GapSearchPending = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(GapSearch(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Recorder.status_reads, 700u * 8);
    EXPECT_TRUE(GapSearchPending);
    EXPECT_EQ(WireGapUs, GapSearchStartUs);
    GapSearchPending = false;
    WireGapUs = 0;
}

}  // namespace
