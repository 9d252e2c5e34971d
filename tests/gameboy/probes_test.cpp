// What the virtual GameBoy shows of itself: its exchanges, the bytes each
// way, the keys taken, its memory, and an observer at every exchange.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameboy/gameboy.h"
#include "gameboy/parallel_cable.h"
#include "pc_side.h"

namespace gameboy_test {
namespace {

using gameboy::GameBoy;
using gameboy::Memory;
using gameboy::ParallelCable;

TEST(Probes, CountEveryExchangeAndBothDirectionsInStep) {
    GameBoy device(Device(5, 2));
    ParallelCable cable(&device);
    PcSide pc(cable);
    EXPECT_EQ(device.exchanges(), 0u);
    EXPECT_EQ(device.sent(), std::vector<uint8_t>{Idle});  // the power-on byte
    ASSERT_TRUE(pc.serial_lock());
    ASSERT_TRUE(pc.type("10 Q\r"));
    EXPECT_EQ(device.received().size(), device.exchanges());
    // One more than received(), because the byte loaded for the next exchange is listed before it
    // is clocked out.
    EXPECT_EQ(device.sent().size(), device.exchanges() + 1);
    // In step, the PC's bytes are the device's: the last ones match.
    const size_t n = pc.heard().size();
    // Compared from the end because the two counts can differ: an unlocked exchange gives nine
    // pulses, while the device counts one exchange per eight. The device's last entry is still
    // waiting to go out, so the last byte heard is sent()[exchanges() - 1].
    for (size_t back = 1; back <= 20; back++) {
        EXPECT_EQ(pc.heard()[n - back], device.sent()[device.exchanges() - back]) << back;
    }
    EXPECT_EQ(device.keys_interpreted(), "10 Q\r");
    EXPECT_EQ(device.memory().program.at(10), "Q");
}

TEST(Probes, TheObserverSeesEachExchangeOnceWithWhatCameInAndWhatGoesOutNext) {
    GameBoy device(Device(0, 3));
    ParallelCable cable(&device);
    PcSide pc(cable);
    std::vector<uint8_t> in;
    std::vector<uint8_t> next;
    std::vector<uint64_t> counted;
    device.on_exchange([&](uint8_t received, uint8_t loaded) {
        in.push_back(received);
        next.push_back(loaded);
        counted.push_back(device.exchanges());
    });
    ASSERT_TRUE(pc.serial_lock());
    ASSERT_TRUE(pc.type("run\r"));
    EXPECT_EQ(in, device.received());
    // The power-on byte was loaded before any exchange, so the observer never saw it and the
    // comparison starts at index 1.
    EXPECT_EQ(next, std::vector<uint8_t>(device.sent().begin() + 1, device.sent().end()));
    for (size_t i = 0; i < counted.size(); i++) {
        // The device raises its count before it calls the observer: the first call already reads
        // 1.
        ASSERT_EQ(counted[i], i + 1);
    }
}

TEST(Probes, AnObserverMayReplaceOrRemoveItself) {
    GameBoy device(Device(7, 1));
    ParallelCable cable(&device);
    PcSide pc(cable);
    int first = 0;
    int second = 0;
    device.on_exchange([&](uint8_t, uint8_t) {
        first++;
        // Replaces the observer from inside its own call. The inner lambda refers to the test's
        // own device and second, not to the outer closure, so it stays valid once that one is
        // gone. It counts three exchanges and then removes itself, and the rest of the ten pass
        // unobserved.
        device.on_exchange([&](uint8_t, uint8_t) {
            if (++second == 3) {
                device.on_exchange(nullptr);
            }
        });
    });
    pc.idle(10);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 3);
}

TEST(Probes, SeveralDevicesLiveApart) {
    GameBoy a(Device(1, 1));
    GameBoy b(Device(6, 20));
    ParallelCable cable_a(&a);
    ParallelCable cable_b(&b);
    PcSide pc_a(cable_a);
    PcSide pc_b(cable_b);
    ASSERT_TRUE(pc_a.serial_lock());
    ASSERT_TRUE(pc_a.type("1 A\r"));
    EXPECT_EQ(b.exchanges(), 0u);
    ASSERT_TRUE(pc_b.serial_lock());
    ASSERT_TRUE(pc_b.type("2 B\rsave\r"));
    EXPECT_EQ(a.memory().program, (gameboy::Program{{1, "A"}}));
    EXPECT_EQ(b.memory().program, (gameboy::Program{{2, "B"}}));
    EXPECT_TRUE(a.memory().saved.empty());
    EXPECT_EQ(b.keys_interpreted(), "2 B\rsave\r");
}

TEST(Probes, TheSameClockingGivesTheSameBytes) {
    std::vector<uint8_t> first;
    for (int run = 0; run < 2; run++) {
        GameBoy device(Device(4, 3));
        ParallelCable cable(&device);
        PcSide pc(cable);
        ASSERT_TRUE(pc.serial_lock());
        ASSERT_TRUE(pc.type("10 X\rlist\r"));
        pc.idle(30);
        // Each run builds a new device with the same phase and delay, so the second must repeat
        // the first byte for byte, framing search included.
        if (run == 0) {
            first = device.sent();
        } else {
            EXPECT_EQ(device.sent(), first);
        }
    }
}

TEST(Probes, MemoryAtPowerOnRunsTheSavedProgramWhenMarked) {
    Memory memory;
    memory.program = {{1, "OLD"}};
    memory.saved = {{10, "PRINT 1"}, {20, "END"}};
    memory.run_at_power_on = true;
    GameBoy device(Device(2, 1), memory);
    // Holds before any clock pulse: the saved program has already replaced OLD in the constructor.
    EXPECT_EQ(device.memory().program, memory.saved);
    ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_TRUE(pc.serial_lock());
    // Bytes heard during the framing search may be cut at the wrong bit, so collecting starts
    // after the lock.
    const size_t from = pc.heard().size();
    ASSERT_TRUE(pc.type("list\r"));
    std::string heard;
    for (size_t i = from; i < pc.heard().size(); i++) {
        if (pc.heard()[i] != Idle && pc.heard()[i] != Ack) {
            heard.push_back(static_cast<char>(pc.heard()[i]));
        }
    }
    // Nothing idles after type(), which ends on the return's acknowledgement. The listing and its
    // Ok must therefore reach the PC before that acknowledgement does.
    EXPECT_EQ(heard, "list\r10 PRINT 1\r20 END\rOk\r");
}

TEST(Probes, OptionsOutOfRangeAreBroughtIntoIt) {
    // A phase beyond 7 acts as 7, an ack_delay below 1 as 1.
    GameBoy device(Device(12, 0));
    ParallelCable cable(&device);
    PcSide pc(cable);
    // Phase 7 shows in the framing: the single extra pulse is enough for the very first exchange
    // to read idle.
    EXPECT_EQ(pc.exchange(false, Idle), Idle);
    ASSERT_TRUE(pc.serial_lock());
    // The count includes the exchange that sends Z, so the acknowledgement comes in the second one
    // after it.
    EXPECT_EQ(pc.send_and_wait('Z'), 3);
}

}  // namespace
}  // namespace gameboy_test
