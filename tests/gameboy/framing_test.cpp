// The shift register's framing as the PC finds it: from every power-on
// phase, after a missed pulse, and bit by bit on the lines themselves.
#include <gtest/gtest.h>

#include "gameboy/gameboy.h"
#include "gameboy/parallel_cable.h"
#include "pc_side.h"

// Inside the virtual GameBoy:
#include "serial_port.h"

namespace gameboy_test {
namespace {

using gameboy::GameBoy;
using gameboy::ParallelCable;
using gameboy::SerialPort;

// Each unlocked exchange gives nine pulses and so moves the PC's framing
// one bit along the device's; from phase p the PC's eight data pulses line
// up with a device byte in exchange 8 - p (8 for phase 0).
struct FramingCase {
    int phase;
    int first_idle_at;       // exchange of the first idle byte read back
    int slipped_first_idle;  // the same when the device misses its first pulse
};

class FramingFromPhase : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FramingFromPhase, SearchReadsIdleOnceThePulsesLineUp) {
    const FramingCase c = GetParam();
    GameBoy device(Device(c.phase));
    ParallelCable cable(&device);
    PcSide pc(cable);

    const int used = pc.find_framing();
    EXPECT_EQ(pc.first_idle_at(), c.first_idle_at);
    // Found, then four more intact idle bytes without extra pulses.
    EXPECT_EQ(used, c.first_idle_at + 4);
    // Every byte before the first idle one was some other value.
    for (int i = 0; i + 1 < c.first_idle_at; i++) {
        EXPECT_NE(pc.heard()[i], Idle) << "exchange " << i + 1;
    }
    // Pulses: one extra per unlocked exchange.
    EXPECT_EQ(pc.pulses(), static_cast<uint64_t>(9 * c.first_idle_at + 8 * 4));
    // In step now: the device's exchanges end where the PC's do.
    const uint64_t before = device.exchanges();
    pc.idle(3);
    EXPECT_EQ(device.exchanges(), before + 3);
    EXPECT_EQ(pc.heard().back(), Idle);
}

// A missed first pulse leaves the device as if it had powered on one bit
// less into its byte: phase 0 then acts as phase 7 of the byte before.
TEST_P(FramingFromPhase, MissingTheFirstPulseActsAsOnePhaseLess) {
    const FramingCase c = GetParam();
    GameBoy device(Device(c.phase));
    ParallelCable cable(&device);
    cable.slip_at(1);
    PcSide pc(cable);
    ASSERT_GT(pc.find_framing(), 0);
    EXPECT_EQ(pc.first_idle_at(), c.slipped_first_idle);
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, FramingFromPhase,
                         ::testing::Values(FramingCase{0, 8, 1}, FramingCase{1, 7, 8}, FramingCase{2, 6, 7},
                                           FramingCase{3, 5, 6}, FramingCase{4, 4, 5}, FramingCase{5, 3, 4},
                                           FramingCase{6, 2, 3}, FramingCase{7, 1, 2}),
                         [](const auto& info) { return "Phase" + std::to_string(info.param.phase); });

TEST(Framing, PhaseSevenCompletesItsFirstByteWithTheExtraPulse) {
    GameBoy device(Device(7));
    ParallelCable cable(&device);
    PcSide pc(cable);
    EXPECT_EQ(pc.exchange(false, Idle), Idle);
    // The extra pulse completed the power-on byte, the eight others a whole one.
    EXPECT_EQ(device.exchanges(), 2u);
}

TEST(Framing, AMissedPulseShiftsTheFramingByOneBitUntilTheNextExtraPulse) {
    GameBoy device(Device(7));
    ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_GT(pc.find_framing(), 0);
    const uint64_t slip = device.exchanges() + 3;
    cable.slip_at(slip);

    pc.idle(2);
    EXPECT_EQ(pc.heard().back(), Idle);
    // The device misses the first pulse of its exchange `slip`: the PC reads
    // the line's last level (the idle byte's final 0) and then only seven of
    // the device's bits, so it hears every idle byte one bit late...
    EXPECT_EQ(pc.exchange(true, Idle), 0x40);
    EXPECT_EQ(pc.exchange(true, Idle), 0x40);
    EXPECT_EQ(device.exchanges(), slip);
    // ...and the device hears the PC's one bit early.
    EXPECT_EQ(device.received()[slip - 1], 0x01);
    // One extra pulse brings the two back in step.
    EXPECT_EQ(pc.exchange(false, Idle), Idle);
    pc.idle(4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(pc.heard()[pc.heard().size() - 1 - i], Idle);
    }
}

TEST(Framing, AnExtraPulseInStepPutsThePcOneBitLate) {
    GameBoy device(Device(3));
    ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_GT(pc.find_framing(), 0);
    // The last seven bits of one idle byte and the first bit of the next.
    EXPECT_EQ(pc.exchange(false, Idle), 0x01);
    EXPECT_EQ(pc.exchange(true, Idle), 0x01);
}

// The shift register on its own, edge by edge.
TEST(SerialPort, ShiftsOutMostSignificantBitFirstOnFallingEdges) {
    SerialPort port(0);
    // The power-on byte is idle: a 1 then seven 0s.
    std::string bits;
    for (int i = 0; i < 8; i++) {
        port.clock(false);
        bits += port.serial_out() ? '1' : '0';
        EXPECT_EQ(port.clock(true), i == 7);
    }
    EXPECT_EQ(bits, "10000000");
    port.load(0xA5);
    bits.clear();
    for (int i = 0; i < 8; i++) {
        port.clock(false);
        bits += port.serial_out() ? '1' : '0';
        // The line holds its bit through the rising edge.
        port.clock(true);
        bits += port.serial_out() ? '1' : '0';
    }
    EXPECT_EQ(bits, "1100110000110011");
}

TEST(SerialPort, TakesSerialInOnRisingEdgesIntoBitZero) {
    SerialPort port(0);
    const uint8_t byte = 0x5A;
    for (int i = 0; i < 8; i++) {
        const bool bit = ((byte >> (7 - i)) & 1) != 0;
        // What the line shows at the falling edge does not count...
        port.serial_in(!bit);
        port.clock(false);
        // ...only its level at the rising edge.
        port.serial_in(bit);
        const bool complete = port.clock(true);
        EXPECT_EQ(complete, i == 7);
    }
    EXPECT_EQ(port.received(), byte);
}

TEST(SerialPort, ARepeatedLevelIsNoEdge) {
    SerialPort port(6);
    int completed = 0;
    for (int i = 0; i < 2; i++) {
        for (int repeat = 0; repeat < 3; repeat++) {
            port.clock(false);
        }
        for (int repeat = 0; repeat < 3; repeat++) {
            completed += port.clock(true) ? 1 : 0;
        }
    }
    // Two pulses finish phase 6's first byte, once.
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(port.clock_line());
}

class PowerOnPhase : public ::testing::TestWithParam<int> {};

TEST_P(PowerOnPhase, StartsThatManyBitsIntoAnIdleByte) {
    const int phase = GetParam();
    SerialPort port(phase);
    std::string bits;
    int pulses = 0;
    bool complete = false;
    while (!complete) {
        port.clock(false);
        bits += port.serial_out() ? '1' : '0';
        complete = port.clock(true);
        pulses++;
    }
    EXPECT_EQ(pulses, 8 - phase);
    // What is left of the idle byte 10000000.
    EXPECT_EQ(bits, std::string("10000000").substr(static_cast<size_t>(phase)));
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, PowerOnPhase, ::testing::Range(0, 8));

}  // namespace
}  // namespace gameboy_test
