// The serial lock and the waits against the virtual GameBoy, which the PC
// must find by its bits alone.
#include <algorithm>

#include "link/exchange.h"
#include "link/lock.h"
#include "link/port.h"
#include "platform/platform.h"
#include "virtual_link.h"

namespace {

size_t Count(const std::vector<uint8_t>& bytes, uint8_t byte) {
    return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), byte));
}

// The wire timed by the clock, -g 45, while it lives; by spins again after.
struct GapByTheClock {
    GapByTheClock() { WireGapUs = 45; }
    ~GapByTheClock() { WireGapUs = 0; }
    GapByTheClock(const GapByTheClock&) = delete;
    GapByTheClock& operator=(const GapByTheClock&) = delete;
};

class LockTest : public VirtualLinkTest, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(LockTest, LocksFromEveryPhaseAndTypesAcknowledgedKeys) {
    const auto [phase, ack_delay] = GetParam();
    power_on_phase(phase, ack_delay);
    ASSERT_EQ(SerialLock(), 0);
    for (const char key : std::string("10 PRINT \"HI\"\r")) {
        ASSERT_EQ(SerialTransferWait(static_cast<uint8_t>(key)), 0) << key;
    }
    // Every key reached the interpreter once, in order, and the program
    // line was stored.
    EXPECT_EQ(device().keys_interpreted(), "10 PRINT \"HI\"\r");
    ASSERT_EQ(device().memory().program.count(10), 1u);
    EXPECT_EQ(device().memory().program.at(10), "PRINT \"HI\"");

    // Locking again, as the next action of a command line does, finds the
    // framing again and types nothing into the interpreter.
    ASSERT_EQ(SerialLock(), 0);
    ASSERT_EQ(SerialTransferWait('X'), 0);
    EXPECT_EQ(device().keys_interpreted(), "10 PRINT \"HI\"\rX");
}

INSTANTIATE_TEST_SUITE_P(PhasesAndDelays, LockTest,
                         ::testing::Combine(::testing::Range(0, 8), ::testing::Values(1, 3, 20)));

// The next action of a command line locks again as soon as the last one's
// key is acknowledged, on the GameBoy that keeps the hardware's time and the
// wire timed by the clock: the GameBoy is in step from the lock before and
// may still be re-arming after that acknowledgement. Its lock is found as the
// first one was, from every phase: the attention is answered as the
// attention, not taken for the key "@" (which left the lock waiting for a
// ready that never came). ESC ends a lock that takes far more exchanges than
// a lock needs, so that one never found fails rather than hangs.
TEST_F(VirtualLinkTest, ALockRightAfterTypedKeysIsFoundByTheClockOnTheTimedGameBoy) {
    constexpr uint64_t LockBound = 20000;  // exchanges; a lock takes some tens
    for (int phase = 0; phase < 8; phase++) {
        VirtualPcOptions options;
        options.device.phase = phase;
        options.device.seed = static_cast<uint64_t>(phase) + 1;
        power_on(options);
        const GapByTheClock gap;
        uint64_t lock_began = 0;
        device().on_exchange([&](uint8_t, uint8_t) {
            if (device().exchanges() == lock_began + LockBound) type_keys("\x1b");
        });
        ASSERT_EQ(SerialLock(), 0) << phase;
        for (const char key : std::string("10 PRINT \"HI\"\r")) {
            ASSERT_EQ(SerialTransferWait(static_cast<uint8_t>(key)), 0) << phase << " " << key;
        }
        lock_began = device().exchanges();
        ASSERT_EQ(SerialLock(), 0) << "phase " << phase << ": " << device().exchanges() - lock_began << " exchanges";
        ASSERT_EQ(SerialTransferWait('X'), 0) << phase;
        EXPECT_EQ(device().keys_interpreted(), "10 PRINT \"HI\"\rX") << phase;
        while (kbhit()) {
            getch();
        }
    }
}

TEST_F(VirtualLinkTest, PhaseSevenAnswersIdleInTheVeryFirstExchange) {
    power_on_phase(7);
    const uint64_t before = virtual_port_operations();
    EXPECT_EQ(SerialTransferDelay(false, RareraIdle), RareraIdle);
    EXPECT_EQ(virtual_port_operations() - before, 34u);
    // So the framing phase ends after five exchanges: one unlocked, four
    // locked.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(SerialTransferDelay(true, RareraIdle), RareraIdle);
    }
    EXPECT_EQ(virtual_port_operations() - before, 34u + 4 * 32u);
}

TEST_F(VirtualLinkTest, TransferWaitSendsItsByteOnceHoweverLongTheAnswerTakes) {
    VirtualPcOptions options;
    options.device.ideal = true;
    options.device.phase = 5;
    options.device.ack_delay = 40;
    power_on(options);
    ASSERT_EQ(SerialLock(), 0);
    const size_t exchanges_before = device().exchanges();
    ASSERT_EQ(SerialTransferWait('Q'), 0);
    EXPECT_GE(device().exchanges() - exchanges_before, 40u);
    EXPECT_EQ(Count(device().received(), 'Q'), 1u);
    EXPECT_EQ(device().keys_interpreted(), "Q");
}

TEST_F(VirtualLinkTest, EscapeDuringFramingAbandonsTheLock) {
    power_on_phase(0);
    device().on_exchange([this](uint8_t, uint8_t) {
        if (device().exchanges() == 3) type_keys("\x1b");
    });
    EXPECT_EQ(SerialLock(), 1);
    EXPECT_EQ(device().exchanges(), 3u);
}

TEST_F(VirtualLinkTest, EscapeWhileTheAttentionAwaitsItsAnswerAbandonsTheLock) {
    // From phase 7 the only attention byte the device receives is the real
    // one: the framing is in step from the first exchange.
    power_on_phase(7);
    uint64_t attention_at = 0;
    device().on_exchange([&](uint8_t received, uint8_t) {
        if (received == RareraAttention) {
            attention_at = device().exchanges();
            type_keys("\x1b");
        }
    });
    EXPECT_EQ(SerialLock(), 1);
    // The extra pulse of the first exchange completed the power-on byte.
    EXPECT_EQ(attention_at, 7u);
    EXPECT_EQ(device().exchanges(), attention_at);
    EXPECT_EQ(Count(device().sent(), RareraAck), 0u);
}

TEST_F(VirtualLinkTest, EscapeWhileWaitingForReadyAbandonsTheLock) {
    power_on_phase(7);
    uint64_t answered_at = 0;
    device().on_exchange([&](uint8_t, uint8_t next) {
        if (next == RareraAck && answered_at == 0) {
            answered_at = device().exchanges();
        } else if (answered_at != 0 && device().exchanges() == answered_at + 2) {
            // The answer went out in the exchange after it was loaded; the PC
            // now waits for ready.
            type_keys("\x1b");
        }
    });
    EXPECT_EQ(SerialLock(), 1);
    ASSERT_NE(answered_at, 0u);
    EXPECT_EQ(device().exchanges(), answered_at + 2);
    EXPECT_EQ(Count(device().sent(), RareraAck), 1u);
}

TEST_F(VirtualLinkTest, OtherKeysDuringTheLockHaveNoEffect) {
    power_on_phase(2);
    type_keys("abc");
    EXPECT_EQ(SerialLock(), 0);
    EXPECT_EQ(kbhit(), 0);
    EXPECT_EQ(device().keys_interpreted(), "");
}

TEST_F(VirtualLinkTest, NothingOnTheCableReadsAllOnes) {
    VirtualPcOptions options;
    options.device.ideal = true;
    options.device.silent = true;
    power_on(options);
    for (const BOOLEAN lock : {false, true}) {
        EXPECT_EQ(SerialTransferDelay(lock, RareraIdle), 0xFF);
    }
    type_keys("\x1b");
    EXPECT_EQ(SerialLock(), 1);
}

TEST_F(VirtualLinkTest, WaitCrSkipsToTheFirstEndOfLine) {
    power_on_phase(4);
    ASSERT_EQ(SerialLock(), 0);
    for (const char key : std::string("list")) {
        ASSERT_EQ(SerialTransferWait(static_cast<uint8_t>(key)), 0);
    }
    SerialTransferDelay(true, 13);
    ASSERT_EQ(WaitCR(), 0);
    // The echo of the command's end of line has been read, the prompt not.
    std::string rest;
    for (int i = 0; i < 20; i++) {
        const int a = SerialTransferDelay(true, RareraIdle);
        if (a != RareraIdle && a != RareraAck) rest += static_cast<char>(a);
    }
    EXPECT_EQ(rest, "Ok\r");
}

// By the clock, a lock that follows the last byte of the action before
// sooner than the GameBoy re-arms (one in the same process follows it
// within microseconds) is the same lock as one that follows it late: its
// extra pulse waits a gap, the GameBoy takes it and answers the attention,
// which it would otherwise take as the key "@" while the PC waited for ever.
TEST_F(VirtualLinkTest, ALockRightAfterAnActionFindsTheGameBoyByTheClock) {
    VirtualPcOptions options;
    options.device.rearm_ns = 100000;
    options.device.seed = 4;
    options.device.phase = 3;
    WireGapUs = 120;
    power_on(options);
    ASSERT_EQ(SerialLock(), 0);
    ASSERT_EQ(SerialTransferWait('X'), 0);
    // A bound on the lock, well beyond what it takes: ESC after it.
    device().on_exchange([this](uint8_t, uint8_t) {
        if (device().exchanges() == 2000) type_keys("\x1b");
    });
    const int locked = SerialLock();
    const size_t exchanges = device().exchanges();
    device().on_exchange(nullptr);
    while (kbhit()) getch();
    EXPECT_EQ(locked, 0) << exchanges << " exchanges";
    EXPECT_EQ(SerialTransferWait('Y'), 0);
    WireGapUs = 0;
    EXPECT_EQ(device().keys_interpreted(), "XY");
}

}  // namespace
