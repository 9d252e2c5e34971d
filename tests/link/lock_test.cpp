// The lock and the waits, against scripted device bytes and keys.
#include <gtest/gtest.h>

#include "link/exchange.h"
#include "link/lock.h"
#include "recording_platform.h"

namespace {

std::vector<uint8_t> Repeat(uint8_t byte, size_t count) {
    return std::vector<uint8_t>(count, byte);
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class LockTest : public ::testing::Test {
protected:
    void SetUp() override { StartRecordedPort(false); }  // 0x00 once the script is used up
};

TEST_F(LockTest, IdleFromTheFirstExchangeLocksAfterFive) {
    Recorder.answer_bytes(Join({Repeat(0x80, 5), {0x01, 0x01}}));
    EXPECT_EQ(SerialLock(), 0);
    EXPECT_EQ(Recorder.pulses_per_exchange(), (std::vector<int>{9, 8, 8, 8, 8, 8, 8}));
    EXPECT_EQ(Recorder.sent_bytes(), Join({Repeat(0x80, 5), {0x40, 0x80}}));
}

TEST_F(LockTest, AnyOtherByteStartsTheCountAgain) {
    Recorder.answer_bytes(Join({Repeat(0x80, 4), {0x13}, Repeat(0x80, 5), {0x01, 0x01}}));
    EXPECT_EQ(SerialLock(), 0);
    EXPECT_EQ(Recorder.pulses_per_exchange(),
              (std::vector<int>{9, 8, 8, 8, 8, 9, 8, 8, 8, 8, 8, 8}));
}

TEST_F(LockTest, GarbledFramingKeepsPulsingExtra) {
    Recorder.answer_bytes(Join({{0x01, 0x40, 0xC0}, Repeat(0x80, 5), {0x00, 0x01, 0x80, 0x01}}));
    EXPECT_EQ(SerialLock(), 0);
    EXPECT_EQ(Recorder.pulses_per_exchange(),
              (std::vector<int>{9, 9, 9, 9, 8, 8, 8, 8, 8, 8, 8, 8}));
    // The attention byte goes out once, however long its answer takes.
    EXPECT_EQ(Recorder.sent_bytes(), Join({Repeat(0x80, 8), {0x40}, Repeat(0x80, 3)}));
}

TEST_F(LockTest, TransferWaitSendsItsByteOnce) {
    for (const size_t delay : {0, 1, 50}) {
        Recorder.reset();
        Recorder.idle_bit = false;
        Recorder.answer_bytes(Join({Repeat(0x80, delay), {0x01}}));
        EXPECT_EQ(SerialTransferWait('A'), 0);
        EXPECT_EQ(Recorder.sent_bytes(), Join({{'A'}, Repeat(0x80, delay)}));
        EXPECT_EQ(Recorder.pulses_per_exchange(), std::vector<int>(delay + 1, 8));
    }
}

TEST_F(LockTest, WaitCrEndsOnTheFirstEndOfLine) {
    Recorder.answer_bytes({'O', 'k', 0x01, 13, 'X'});
    EXPECT_EQ(WaitCR(), 0);
    EXPECT_EQ(Recorder.sent_bytes(), Repeat(0x80, 4));
}

// The line end typed before the wait went in the pulses a busy device
// missed, and the clock slipped by whole bytes: the framing looks in step
// and nothing but idle comes. That is lost framing once StalledNs have
// passed, as for a character's acknowledgement; ESC stays the bound.
TEST_F(LockTest, WaitCrOnNothingButIdleForLongIsLostFraming) {
    Recorder.answer_bytes(Repeat(0x80, 100 * StalledCheckEvery));
    Recorder.ns_per_clock_read = StalledNs / 8;
    Recorder.key_after_exchanges(100 * StalledCheckEvery, 27);
    EXPECT_EQ(WaitCR(), WaitLost);
    EXPECT_LT(Recorder.sent_bytes().size(), static_cast<size_t>(20 * StalledCheckEvery));
}

// A device busy now and then while it waits leaves its mark every few
// thousand bytes: 00h for the bytes whose pulses it missed, then the idle
// byte a few bits along, alone, as it takes the pulses again. That is no
// answer: the line end it never saw is still lost framing.
TEST_F(LockTest, WaitCrOnIdleWithABusyDevicesMarksBetweenIsStillAStall) {
    const std::vector<std::vector<uint8_t>> marks = {
        Join({Repeat(0x00, 16), {0x08, 0x00, 0x80, 0x80, 0x20, 0x08, 0x01}}),
        Join({Repeat(0x00, 17), {0x04}}),
        Join({Repeat(0x00, 16), {0x10, 0x01}}),
        Join({Repeat(0x00, 16), {0x40, 0x02}}),
    };
    std::vector<uint8_t> script;
    for (int i = 0; i < 40; i++) {
        script = Join({script, Repeat(0x80, StalledCheckEvery / 2), marks[i % marks.size()]});
    }
    Recorder.answer_bytes(script);
    Recorder.ns_per_clock_read = StalledNs / 8;
    Recorder.key_after_exchanges(script.size(), 27);
    EXPECT_EQ(WaitCR(), WaitLost);
}

TEST_F(LockTest, WaitCrOnIdleWithTextBetweenIsNoStall) {
    std::vector<uint8_t> script;
    for (int i = 0; i < 20; i++) {
        script = Join({script, Repeat(0x80, StalledCheckEvery - 1), {'k'}});
    }
    Recorder.answer_bytes(Join({script, {13}}));
    Recorder.ns_per_clock_read = StalledNs / 8;
    EXPECT_EQ(WaitCR(), WaitDone);
}

struct EscapeCase {
    const char* wait;
    std::vector<uint8_t> script;
    uint64_t esc_after;    // exchanges before the key is there
    size_t exchanges;      // exchanges made before the wait gave up
};

class EscapeTest : public LockTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeTest, EscapeAbandonsTheWait) {
    const EscapeCase& c = GetParam();
    Recorder.answer_bytes(c.script);
    Recorder.idle_bit = true;  // nothing sensible once the script is used up
    Recorder.key_after_exchanges(c.esc_after, 27);
    const std::string wait = c.wait;
    int result = -1;
    if (wait == "lock") {
        result = SerialLock();
    } else if (wait == "transfer") {
        result = SerialTransferWait('x');
    } else if (wait == "cr") {
        result = WaitCR();
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Recorder.pulses_per_exchange().size(), c.exchanges);
    EXPECT_TRUE(Recorder.keys.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Waits, EscapeTest,
    ::testing::Values(
        // Framing: a device that never answers idle.
        EscapeCase{"lock", {}, 3, 3},
        // Attention: framed, but the answer to 0x40 never comes.
        EscapeCase{"lock", Join({Repeat(0x80, 5), Repeat(0x80, 10)}), 7, 7},
        // Ready: the attention answered, ready never comes.
        EscapeCase{"lock", Join({Repeat(0x80, 5), {0x01}, Repeat(0x80, 10)}), 8, 8},
        // ESC in the same pass as the acknowledgement still abandons.
        EscapeCase{"transfer", {0x01}, 1, 1},
        EscapeCase{"transfer", Repeat(0x80, 10), 4, 4},
        EscapeCase{"cr", {'a', 'b', 13}, 2, 2},
        EscapeCase{"cr", {13}, 1, 1}));

TEST_F(LockTest, OtherKeysAreConsumedWithoutEffect) {
    Recorder.answer_bytes(Join({Repeat(0x80, 3), {0x01}}));
    Recorder.key_after_exchanges(1, 'q');
    Recorder.key_after_exchanges(2, 0);
    Recorder.key_after_exchanges(2, 72);
    EXPECT_EQ(SerialTransferWait('A'), 0);
    EXPECT_TRUE(Recorder.keys.empty());
    EXPECT_EQ(Recorder.sent_bytes(), Join({{'A'}, Repeat(0x80, 3)}));
}

TEST_F(LockTest, WaitReadyReturnsTheKeyOfItsLastPass) {
    Recorder.answer_bytes({0x80, 0x80, 0x01});
    Recorder.key_after_exchanges(3, 'q');
    EXPECT_EQ(WaitReady(true, 0x40), 'q');

    Recorder.reset();
    Recorder.answer_bytes({0x80, 0x01});
    Recorder.key_after_exchanges(1, 'q');
    EXPECT_EQ(WaitReady(true, 0x40), RareraIdle);

    // A starting value of ESC does not let the loop start.
    Recorder.reset();
    EXPECT_EQ(WaitReady(true, 27), 27);
    EXPECT_TRUE(Recorder.accesses.empty());
}

}  // namespace
