// The byte exchange at the register level.
#include <gtest/gtest.h>

#include "link/exchange.h"
#include "recording_platform.h"

namespace {

class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override { StartRecordedPort(true); }
};

TEST_F(ExchangeTest, RegisterAccessesComeInTheirOrder) {
    for (const BOOLEAN lock : {true, false}) {
        Recorder.accesses.clear();
        SerialTransfer(lock, 0x80);
        std::vector<PortAccess> expected;
        if (!lock) {
            expected.push_back({true, RecordedBase + 2, 1});
            expected.push_back({true, RecordedBase + 2, 0});
        }
        for (int bit = 0; bit < 8; bit++) {
            expected.push_back({true, RecordedBase + 2, 1});
            expected.push_back({true, RecordedBase, static_cast<uint8_t>(bit == 0 ? 0xFF : 0xFE)});
            expected.push_back({true, RecordedBase + 2, 0});
            expected.push_back({false, RecordedBase + 1, 0});
        }
        ASSERT_EQ(Recorder.accesses.size(), expected.size()) << "lock " << lock;
        for (size_t i = 0; i < expected.size(); i++) {
            EXPECT_EQ(Recorder.accesses[i].write, expected[i].write) << i;
            EXPECT_EQ(Recorder.accesses[i].address, expected[i].address) << i;
            EXPECT_EQ(Recorder.accesses[i].value, expected[i].value) << i;
        }
    }
}

TEST_F(ExchangeTest, UnlockedGivesNinePulsesLockedEight) {
    SerialTransferDelay(false, 0x80);
    SerialTransferDelay(true, 0x80);
    SerialTransferDelay(false, 0x55);
    EXPECT_EQ(Recorder.pulses_per_exchange(), (std::vector<int>{9, 8, 9}));
    EXPECT_EQ(Recorder.accesses.size(), 34u + 32u + 34u);
}

TEST_F(ExchangeTest, SendsMostSignificantBitFirst) {
    for (const uint8_t byte : {0x80, 0x01, 0xA5, 0x00, 0xFF, 0x40}) {
        Recorder.accesses.clear();
        SerialTransferDelay(true, byte);
        EXPECT_EQ(Recorder.sent_bytes(), std::vector<uint8_t>{byte});
    }
}

TEST_F(ExchangeTest, ReceivesStatusBitSixMostSignificantFirst) {
    struct Case {
        bool idle_bit;
        std::vector<uint8_t> script;
        int expected;
    };
    const Case cases[] = {
        {true, {}, 255},  // the line always high
        {false, {}, 0},   // the line always low
        {false, {0xA5}, 0xA5},
        {false, {0x80}, 0x80},
        {false, {0x01}, 0x01},
    };
    for (const Case& c : cases) {
        Recorder.status_bits.clear();
        Recorder.idle_bit = c.idle_bit;
        Recorder.answer_bytes(c.script);
        EXPECT_EQ(SerialTransferDelay(true, 0x80), c.expected);
    }
}

TEST_F(ExchangeTest, DataRegisterKeepsItsHighBitsAndEndsOnTheLastBitSent) {
    struct Case {
        uint8_t before;
        uint8_t out;
        uint8_t after;
    };
    const Case cases[] = {
        {0xFE, 0x80, 0xFE}, {0xFE, 0x01, 0xFF}, {0x54, 0x03, 0x55}, {0x55, 0xFE, 0x54}, {0x01, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        DataPortValue = c.before;
        Recorder.accesses.clear();
        SerialTransfer(true, c.out);
        EXPECT_EQ(DataPortValue, c.after);
        for (const PortAccess& access : Recorder.accesses) {
            if (access.write && access.address == RecordedBase) {
                EXPECT_EQ(access.value & 0xFE, c.before & 0xFE);
            }
        }
    }
}

}  // namespace
