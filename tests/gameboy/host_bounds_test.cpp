// The device never holds its host: a slice of slow statements ends by the
// host's clock, the run once the cable is quiet ends by time, a stop the
// host asks for is seen inside a statement that would run for ever, and a
// listing of any length goes out whole through a transmit queue that stays
// small.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "gameboy/gameboy.h"
#include "gameboy/parallel_cable.h"
#include "pc_side.h"

// Inside the virtual GameBoy:
#include "codes.h"

namespace gameboy_test {
namespace {

using gameboy::GameBoy;
using gameboy::Memory;
using gameboy::ParallelCable;

// Each pass allocates and frees a million strings: milliseconds a statement.
const gameboy::Program SlowLoop = {{10, "CLEAR: DIM A$(1000,999): GOTO 10"}};

Memory RunAtPowerOn(const gameboy::Program& program) {
    Memory memory;
    memory.saved = program;
    memory.run_at_power_on = true;
    return memory;
}

TEST(HostBounds, ASliceOfSlowStatementsEndsByTheHostsClock) {
    GameBoy device(Device(0, 1), RunAtPowerOn(SlowLoop));
    ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_TRUE(pc.serial_lock());
    pc.idle(8);  // settled: the program runs
    const uint64_t before = device.statements();
    pc.idle(1);
    const uint64_t ran = device.statements() - before;
    EXPECT_GT(ran, 0u);
    // A slice of 2,000 of these statements would take seconds; the slice's
    // 10 ms end it long before.
    EXPECT_LT(ran, 200u);
    // So the break key, a byte and its idle byte, breaks it at once.
    pc.exchange(true, gameboy::KeyBreak);
    pc.idle(40);
    EXPECT_NE(Printed(device).find("BREAK IN 10\rOk\r"), std::string::npos) << Printed(device);
}

TEST(HostBounds, TheQuietRunEndsByTime) {
    gameboy::Options options = Device(0, 1);
    options.quiet_ns = 50000000;
    GameBoy device(options, RunAtPowerOn(SlowLoop));
    device.run_while_cable_quiet();
    EXPECT_EQ(device.transcript(), "BREAK IN 10\rOk\r");
}

TEST(HostBounds, NoQuietRunAtAllForATimeOfZero) {
    gameboy::Options options = Device(0, 1);
    options.quiet_ns = 0;
    GameBoy device(options, RunAtPowerOn({{10, "PRINT \"HI\""}}));
    device.run_while_cable_quiet();
    EXPECT_EQ(device.transcript(), "");
}

// A program that fills the transmit queue once the cable is quiet waits for
// the link: nothing it printed is lost, and the queue holds what it printed.
TEST(HostBounds, OnceTheCableIsQuietAProgramThatPrintsForEverWaitsForTheLink) {
    gameboy::Options options = Device(0, 1);
    options.quiet_ns = 60000000000;
    GameBoy device(options, RunAtPowerOn({{10, "PRINT \"VERSE\";"}, {20, "GOTO 10"}}));
    device.run_while_cable_quiet();
    EXPECT_GE(device.transmit_queued(), GameBoy::QuietRoom);
    EXPECT_LT(device.transmit_queued(), GameBoy::QuietRoom + 64);
    EXPECT_EQ(device.transcript().size(), device.transmit_queued());
}

// User functions that call the one before ten times, `levels` deep, and a
// PRINT of the last at line 200: one statement of 10^levels calls.
gameboy::Program OneLongStatement(size_t levels) {
    gameboy::Program program = {{10, "DEF FNA(X)=X+1"}};
    const std::string names = "ABCDEFGHIJ";
    for (size_t level = 1; level <= levels; level++) {
        std::string body;
        for (int i = 0; i < 10; i++) body += std::string(i ? "+" : "") + "FN" + names[level - 1] + "(X)";
        program[static_cast<uint16_t>(10 * (level + 1))] = "DEF FN" + std::string(1, names[level]) + "(X)=" + body;
    }
    program[200] = "PRINT FN" + std::string(1, names[levels]) + "(1)";
    return program;
}

// The quiet run's end breaks off even a statement of a billion calls.
TEST(HostBounds, TheQuietRunEndsByTimeInsideAStatementThatWouldRunLong) {
    gameboy::Options options = Device(0, 1);
    options.quiet_ns = 50000000;
    GameBoy device(options, RunAtPowerOn(OneLongStatement(9)));
    device.run_while_cable_quiet();
    EXPECT_EQ(device.transcript(), "BREAK IN 200\rOk\r");
}

// A statement of 111,111 calls: the host's stop is seen at a call, not at
// the statement's end; the statement is abandoned, not counted.
TEST(HostBounds, AStopIsSeenInsideAStatementThatWouldRunLong) {
    const gameboy::Program program = OneLongStatement(5);
    gameboy::Options options = Device(0, 1);
    options.quiet_ns = 60000000000;
    GameBoy device(options, RunAtPowerOn(program));
    int asked = 0;
    device.stop_when([&] { return ++asked > 1000; });
    device.run_while_cable_quiet();
    EXPECT_LT(asked, 1100);
    EXPECT_EQ(device.statements(), 6u);  // the six DEFs; the PRINT never ended
    EXPECT_EQ(device.transcript(), "");
}

// More than the mebibyte the transmit queue once held: 60,000 lines, listed
// as the PC's upload asks, come back whole and in order, the queue never
// more than a line past its room, and the Return's acknowledgement only
// after the "Ok" that ends the listing.
TEST(HostBounds, AListingOfAnyLengthGoesOutWhole) {
    Memory memory;
    std::string expected;
    for (uint32_t n = 1; n <= 60000; n++) {
        const std::string text = "PRINT \"LINE " + std::to_string(n) + "\"";
        memory.program[static_cast<uint16_t>(n)] = text;
        expected += std::to_string(n) + " " + text + "\r";
    }
    ASSERT_GT(expected.size(), size_t{1} << 20);
    gameboy::Options options = Device(0, 1);
    options.keep_history = false;
    options.keep_transcript = false;
    GameBoy device(options, memory);
    ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_TRUE(pc.serial_lock());
    ASSERT_TRUE(pc.type("list"));  // each key waits for its acknowledgement
    std::string listed;
    size_t most_queued = 0;
    bool acknowledged_early = false;
    device.on_exchange([&](uint8_t, uint8_t next) {
        most_queued = std::max(most_queued, device.transmit_queued());
        if (next == Ack) {
            acknowledged_early = listed.size() < 3 || listed.substr(listed.size() - 3) != "Ok\r";
        } else if (next != Idle) {
            listed.push_back(static_cast<char>(next));
        }
    });
    pc.exchange(true, '\r');
    const auto ended = [&] { return listed.size() >= 4 && listed.compare(listed.size() - 4, 4, "\rOk\r") == 0; };
    for (int i = 0; i < 3000000 && !ended(); i++) {
        pc.idle(1);
    }
    device.on_exchange({});
    ASSERT_TRUE(ended());
    EXPECT_EQ(listed.substr(listed.find('\r') + 1), expected + "Ok\r");
    EXPECT_LT(most_queued, 64u + 40u);
    EXPECT_FALSE(acknowledged_early);
}

TEST(HostBounds, TheBreakKeyEndsAListingAfterTheLineItReached) {
    Memory memory;
    for (uint32_t n = 1; n <= 1000; n++) memory.program[static_cast<uint16_t>(n)] = "REM";
    GameBoy device(Device(0, 1), memory);
    ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_TRUE(pc.serial_lock());
    ASSERT_TRUE(pc.type("list"));
    const size_t from = device.sent().size();
    pc.exchange(true, '\r');
    pc.idle(200);
    pc.exchange(true, gameboy::KeyBreak);
    pc.idle(200);
    const std::string p = Printed(device, from);
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p.substr(p.size() - 3), "Ok\r");
    // Whole lines from the first on, far fewer than a thousand.
    const std::string lines = p.substr(p.find('\r') + 1, p.size() - 3 - p.find('\r') - 1);
    std::string expected;
    for (uint32_t n = 1; expected.size() < lines.size(); n++) expected += std::to_string(n) + " REM\r";
    EXPECT_EQ(lines, expected);
    EXPECT_LT(lines.size(), 400u);  // of some 8,900 bytes
    // The device takes keys again.
    ASSERT_TRUE(pc.type("PRINT 7\r"));
    pc.idle(40);
    EXPECT_EQ(Printed(device, from).substr(p.size()), "PRINT 7\r 7 \rOk\r");
}

}  // namespace
}  // namespace gameboy_test
