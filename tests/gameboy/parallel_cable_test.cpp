// The cable seen from the PC's three registers.
#include <gtest/gtest.h>

#include "gameboy/gameboy.h"
#include "gameboy/parallel_cable.h"
#include "pc_side.h"

namespace gameboy_test {
namespace {

using gameboy::GameBoy;
using gameboy::ParallelCable;

// The status lines the cable leaves unconnected: pulled up, BUSY inverted.
constexpr uint8_t UnconnectedStatus = 0x3F;

TEST(ParallelCable, StatusShowsTheGameBoysSerialOutOnBitSixAndTheUnconnectedLinesOnTheRest) {
    GameBoy device(Device());
    ParallelCable cable(&device);
    PcSide pc(cable);
    // The idle power-on byte: 1 then seven 0s, read bit by bit.
    for (int bit = 0; bit < 8; bit++) {
        cable.write_control(1);
        cable.write_control(0);
        EXPECT_EQ(cable.read_status(), bit == 0 ? (UnconnectedStatus | 0x40) : UnconnectedStatus) << bit;
    }
}

TEST(ParallelCable, NothingOnTheCableReadsAllOnesOnBitSix) {
    ParallelCable cable(nullptr);
    PcSide pc(cable);
    EXPECT_EQ(cable.read_status(), UnconnectedStatus | 0x40);
    EXPECT_EQ(pc.exchange(false, Idle), 0xFF);
    EXPECT_EQ(pc.exchange(true, 0x40), 0xFF);
    EXPECT_EQ(pc.find_framing(50), -1);
}

TEST(ParallelCable, OnlyControlBitZeroMovesTheClockAndARepeatedLevelIsNoEdge) {
    GameBoy device(Device());
    ParallelCable cable(&device);
    EXPECT_TRUE(device.clock_line());
    // The kernel adds bit 4 to control values; the other bits are no strobe.
    cable.write_control(0x10 | 0x01);
    EXPECT_FALSE(device.clock_line());
    cable.write_control(0x01);
    cable.write_control(0x0F);
    EXPECT_FALSE(device.clock_line());
    cable.write_control(0x10);
    EXPECT_TRUE(device.clock_line());
    cable.write_control(0xFE);
    EXPECT_TRUE(device.clock_line());
    // Seven more pulses, each written twice, complete the first byte.
    for (int i = 0; i < 7; i++) {
        cable.write_control(0x11);
        cable.write_control(0x11);
        cable.write_control(0x10);
        cable.write_control(0x10);
    }
    EXPECT_EQ(device.exchanges(), 1u);
}

TEST(ParallelCable, DataBitZeroIsTheGameBoysSerialIn) {
    GameBoy device(Device());
    ParallelCable cable(&device);
    // 0xA5 sent bit by bit with the other data bits set at random-looking values.
    const uint8_t byte = 0xA5;
    const uint8_t noise[8] = {0xFE, 0x02, 0x54, 0xAA, 0x10, 0xFE, 0x00, 0x7E};
    for (int bit = 0; bit < 8; bit++) {
        cable.write_control(1);
        cable.write_data(static_cast<uint8_t>((noise[bit] & 0xFE) | ((byte >> (7 - bit)) & 1)));
        cable.write_control(0);
    }
    ASSERT_EQ(device.exchanges(), 1u);
    EXPECT_EQ(device.received()[0], byte);
}

TEST(ParallelCable, ASlipSetForAnExchangeAlreadyPastDoesNothing) {
    GameBoy device(Device());
    ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_GT(pc.find_framing(), 0);
    cable.slip_at(2);
    const uint64_t before = device.exchanges();
    pc.idle(10);
    EXPECT_EQ(device.exchanges(), before + 10);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(pc.heard()[pc.heard().size() - 1 - i], Idle);
    }
}

TEST(ParallelCable, ASlipMissesExactlyOnePulse) {
    GameBoy device(Device());
    ParallelCable cable(&device);
    cable.slip_at(3);
    // 8 pulses per exchange: the device completes its third exchange one
    // pulse late, and every later one too.
    for (int pulse = 1; pulse <= 8 * 6; pulse++) {
        cable.write_control(1);
        cable.write_control(0);
        const uint64_t expected = pulse <= 16 ? pulse / 8 : (pulse - 1) / 8;
        ASSERT_EQ(device.exchanges(), expected) << "pulse " << pulse;
    }
}

}  // namespace
}  // namespace gameboy_test
