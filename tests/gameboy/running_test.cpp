// Programs running on the device while the PC clocks the link: output as it
// is printed, INPUT over the link, keys that wait, the break key, extended
// keys, "@" in a program, and the program going on once the cable is quiet.
#include <gtest/gtest.h>

#include <string>

#include "gameboy/gameboy.h"
#include "gameboy/parallel_cable.h"
#include "pc_side.h"

// Inside the virtual GameBoy:
#include "codes.h"
#include "link_firmware.h"

namespace gameboy_test {
namespace {

using gameboy::GameBoy;
using gameboy::Memory;
using gameboy::ParallelCable;

class Running : public ::testing::TestWithParam<int> {
protected:
    explicit Running(const Memory& memory = Memory{})
        : device(Device(2, GetParam()), memory), cable(&device), pc(cable) {}

    // Idle exchanges until the device has printed text, after what earlier
    // calls found.
    bool idle_until(const std::string& text, int limit = 200000) {
        for (int i = 0; i <= limit; i++) {
            if (i % 16 == 0 || i == limit) {
                const size_t at = Printed(device).find(text, seen_);
                if (at != std::string::npos) {
                    seen_ = at + text.size();
                    return true;
                }
            }
            pc.idle(1);
        }
        return false;
    }

    size_t seen_ = 0;
    GameBoy device;
    ParallelCable cable;
    PcSide pc;
};

TEST_P(Running, InputIsTypedOverTheLinkAndEchoed) {
    ASSERT_TRUE(pc.serial_lock());
    ASSERT_TRUE(pc.type("10 INPUT \"A\";A:INPUT B$\r20 PRINT A*2;B$\rrun\r"));
    ASSERT_TRUE(idle_until("A? "));
    ASSERT_TRUE(pc.type("X\r"));
    ASSERT_TRUE(idle_until("?Redo from start\rA? "));
    ASSERT_TRUE(pc.type("21\r"));
    ASSERT_TRUE(idle_until("? "));
    ASSERT_TRUE(pc.type("HI\r"));
    ASSERT_TRUE(idle_until("Ok\r"));
    const std::string p = Printed(device);
    EXPECT_EQ(p.substr(p.find("run\r")), "run\rA? X\r?Redo from start\rA? 21\r? HI\r 42 HI\rOk\r");
}

TEST_P(Running, OutputKeepsComingWhileKeysWaitForInput) {
    ASSERT_TRUE(pc.serial_lock());
    ASSERT_TRUE(pc.type("10 FOR I=1 TO 300:PRINT I;:NEXT:PRINT\r20 INPUT N:PRINT N+1\rrun"));
    pc.exchange(true, '\r');
    // Typed while the program prints, one key an exchange, no waiting:
    // the keys stay in the buffer and INPUT takes them later.
    for (const char c : std::string("41\r")) {
        pc.exchange(true, static_cast<uint8_t>(c));
    }
    const std::string keys = device.keys_interpreted();
    EXPECT_EQ(keys.substr(keys.size() - 4), "run\r");
    EXPECT_EQ(device.keys_buffered().substr(device.keys_buffered().size() - 3), "41\r");
    ASSERT_TRUE(idle_until(" 42 \rOk\r"));
    const std::string p = Printed(device);
    std::string expected = "run\r";
    for (int i = 1; i <= 300; i++) {
        expected += " " + std::to_string(i) + " ";
    }
    expected += "\r? 41\r 42 \rOk\r";
    EXPECT_EQ(p.substr(p.find("run\r")), expected);
}

TEST_P(Running, TheBreakKeyStopsAProgramThatLoops) {
    ASSERT_TRUE(pc.serial_lock());
    ASSERT_TRUE(pc.type("10 X=X+1\r20 GOTO 10\rrun"));
    pc.exchange(true, '\r');
    pc.idle(50);
    // Keys typed now wait: the program computes.
    pc.exchange(true, 'Q');
    pc.idle(20);
    EXPECT_EQ(device.keys_interpreted().back(), '\r');
    pc.exchange(true, gameboy::KeyBreak);
    ASSERT_TRUE(idle_until("Ok\r", 5000));
    const std::string p = Printed(device);
    const std::string tail = p.substr(p.find("run\r") + 4);
    EXPECT_TRUE(tail == "BREAK IN 10\rOk\r" || tail == "BREAK IN 20\rOk\r") << tail;
    // Then the key that waited is taken, and more.
    ASSERT_TRUE(pc.type("\bPRINT X>0\r"));
    ASSERT_TRUE(idle_until("-1 \rOk\r"));
}

TEST_P(Running, BreakAtInputAndNoBreakWhenNothingRuns) {
    ASSERT_TRUE(pc.serial_lock());
    pc.exchange(true, gameboy::KeyBreak);  // nothing runs: not a key at all
    pc.idle(10);
    ASSERT_TRUE(pc.type("10 INPUT A\rrun\r"));
    ASSERT_TRUE(idle_until("? "));
    pc.exchange(true, '5');
    pc.idle(10);
    pc.exchange(true, gameboy::KeyBreak);
    ASSERT_TRUE(idle_until("Ok\r", 5000));
    const std::string p = Printed(device);
    EXPECT_EQ(p.substr(p.find("run\r")), "run\r? 5\rBREAK IN 10\rOk\r");
    EXPECT_EQ(device.keys_interpreted(), "10 INPUT A\rrun\r5\x02");
}

// The next action's lock while a program waits at INPUT: its shifted idle
// bytes (0x40 ... 0x04, 0x02, 0x01, 0x00) neither break the program nor
// type anything into it.
TEST_P(Running, ALockWhileTheProgramWaitsLeavesItWaiting) {
    ASSERT_TRUE(pc.serial_lock());
    ASSERT_TRUE(pc.type("10 FOR I=1 TO 30:PRINT I;:NEXT:PRINT \"GO\":INPUT A:PRINT A+1\rrun"));
    pc.exchange(true, '\r');
    pc.set_init_port();
    ASSERT_TRUE(pc.serial_lock());
    ASSERT_TRUE(pc.type("8\r"));
    ASSERT_TRUE(idle_until("Ok\r"));
    const std::string p = Printed(device);
    EXPECT_EQ(p.substr(p.find("GO\r")), "GO\r? 8\r 9 \rOk\r");
}

// A program that prints for ever does not keep the PC from locking: from
// the attention its output waits until the link is settled again. Then it
// prints on, and the break key stops it.
TEST_P(Running, ALockGetsThroughAProgramThatPrintsForEver) {
    ASSERT_TRUE(pc.serial_lock());
    ASSERT_TRUE(pc.type("10 PRINT \"HI\";\r20 GOTO 10\rrun"));
    pc.exchange(true, '\r');
    pc.idle(200);
    pc.set_init_port();
    ASSERT_TRUE(pc.serial_lock());
    ASSERT_TRUE(idle_until("HIHIHIHIHI"));
    pc.exchange(true, gameboy::KeyBreak);
    ASSERT_TRUE(idle_until("\rBREAK IN "));
    ASSERT_TRUE(idle_until("\rOk\r"));
    ASSERT_TRUE(pc.type("list\r"));
    ASSERT_TRUE(idle_until("list\r10 PRINT \"HI\";\r20 GOTO 10\rOk\r"));
}

INSTANTIATE_TEST_SUITE_P(AckDelays, Running, ::testing::Values(1, 3));

TEST(ExtendedKeys, EditTheLineAndAreNeverLetters) {
    GameBoy device(Device(4, 1));
    ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_TRUE(pc.serial_lock());
    // Each key as the terminal sends it: 0 and the code in two exchanges
    // back to back, nothing waited for.
    const auto extended = [&](uint8_t code) {
        pc.exchange(true, 0);
        pc.exchange(true, code);
        pc.idle(4);
    };
    const auto key = [&](char c) {
        pc.exchange(true, static_cast<uint8_t>(c));
        pc.idle(4);
    };
    for (const char c : std::string("10 ABC")) key(c);
    extended(75);  // Left: before C
    extended(75);  // Left: before B
    key('X');      // 10 AXBC
    extended(83);  // Delete: B goes, 10 AXC
    extended(77);  // Right: after C
    extended(80);  // Down: nothing
    extended(59);  // F1: nothing
    key('\r');
    extended(72);  // Up: the last line again
    key('\b');
    key('D');
    key('\r');
    pc.idle(50);
    EXPECT_EQ(device.memory().program.at(10), "AXD");
    EXPECT_EQ(Printed(device), "10 ABC\b\bXBC\b\bC \b\bC\r10 AXC\b \bD\r");
}

TEST(AtSign, WhileThePcIsInStepIsAKeyAfterASignOfOutOfStepTheAttention) {
    GameBoy device(Device(6, 2));
    ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_TRUE(pc.serial_lock());
    // A download types "@" right after the previous key's acknowledgement.
    ASSERT_TRUE(pc.type("10 PRINT \"X@\"\r20 PRINT \"@\"\rrun\r"));
    pc.idle(50);
    EXPECT_EQ(device.memory().program.at(10), "PRINT \"X@\"");
    EXPECT_EQ(device.memory().program.at(20), "PRINT \"@\"");
    EXPECT_EQ(device.keys_buffered(), "10 PRINT \"X@\"\r20 PRINT \"@\"\rrun\r");
    const std::string p = Printed(device);
    EXPECT_EQ(p.substr(p.find("run\r")), "run\rX@\r@\rOk\r");
    // Terminal mode types "@" after idle bytes, the PC still in step: a key.
    ASSERT_GT(pc.send_and_wait(Attention), 0);
    EXPECT_EQ(device.keys_buffered().back(), '@');
    pc.idle(50);
    // A byte that no PC in step sends: the next 0x40 is the attention.
    const size_t keys = device.keys_buffered().size();
    pc.exchange(true, 0x04);
    pc.idle(3);
    EXPECT_TRUE(pc.send_and_wait(Attention) > 0 && pc.wait_ack() > 0);
    EXPECT_TRUE(device.ready());
    EXPECT_EQ(device.keys_buffered().size(), keys);
    // From its ready byte on, the PC is in step again: after a first key,
    // "@" is a key (before any, a 0x40 is a lock's attention).
    ASSERT_TRUE(pc.type("A"));
    ASSERT_GT(pc.send_and_wait(Attention), 0);
    EXPECT_EQ(device.keys_buffered().size(), keys + 2);
    EXPECT_EQ(device.keys_buffered().back(), '@');
}

TEST(AtSign, TwoBytesInARowPutThePcOutOfStep) {
    GameBoy device(Device(3, 2));
    ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_TRUE(pc.serial_lock());
    pc.idle(20);
    // A slipped PC's idle bytes, read by the device as 0x10 each time: each
    // is a key on its own, but two in a row are not what a PC in step sends.
    pc.exchange(true, 0x10);
    pc.exchange(true, 0x10);
    pc.idle(50);  // their acknowledgements
    const size_t keys = device.keys_buffered().size();
    EXPECT_TRUE(pc.send_and_wait(Attention) > 0 && pc.wait_ack() > 0);
    EXPECT_EQ(device.keys_buffered().size(), keys);
    EXPECT_TRUE(device.ready());
}

TEST(CableQuiet, TheLastReturnStartsTheProgramWhichRunsToItsInput) {
    GameBoy device(Device(1, 20));
    ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_TRUE(pc.serial_lock());
    ASSERT_TRUE(pc.type("10 FOR I=1 TO 100000:NEXT:PRINT \"READY\"\r20 INPUT A\r30 PRINT \"NO\"\rrun"));
    pc.exchange(true, '\r');  // sent without waiting: still in the buffer
    EXPECT_EQ(device.keys_interpreted().back(), 'n');
    const size_t from = device.sent().size();
    device.run_while_cable_quiet();
    EXPECT_EQ(device.keys_interpreted().back(), '\r');
    // No exchanges: the output waits in the transmit queue for the next one.
    EXPECT_EQ(device.sent().size(), from);
    pc.idle(40);
    EXPECT_EQ(Printed(device, from), "\rREADY\r? ");
}

// Loaded and run at power-on, a program that prints for ever: the PC's
// first lock gets through from every framing phase.
class PowerOnRun : public ::testing::TestWithParam<int> {};

TEST_P(PowerOnRun, TheFirstLockGetsThroughAProgramThatPrintsForEver) {
    Memory memory;
    memory.saved = {{10, "PRINT \"X\";"}, {20, "GOTO 10"}};
    memory.run_at_power_on = true;
    GameBoy device(Device(GetParam(), 3), memory);
    ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_TRUE(pc.serial_lock());
    pc.idle(100);
    EXPECT_NE(Printed(device).find("XXXXXXXX"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, PowerOnRun, ::testing::Range(0, 8));

TEST(CableQuiet, AProgramThatNeverEndsIsBrokenOff) {
    Memory memory;
    memory.saved = {{10, "X=X+1"}, {20, "GOTO 10"}};
    memory.run_at_power_on = true;
    gameboy::Options options = Device(0, 1);
    options.quiet_ns = 20000000;
    GameBoy device(options, memory);  // loads and runs the saved program
    device.run_while_cable_quiet();
    ParallelCable cable(&device);
    PcSide pc(cable);
    pc.idle(40);
    const std::string p = Printed(device);
    EXPECT_TRUE(p == "BREAK IN 10\rOk\r" || p == "BREAK IN 20\rOk\r") << p;
}

}  // namespace
}  // namespace gameboy_test
