// The link firmware's answers to the attention byte, and which received
// bytes it takes as keystrokes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gameboy/gameboy.h"
#include "gameboy/parallel_cable.h"
#include "pc_side.h"

// Inside the virtual GameBoy:
#include "link_firmware.h"

namespace gameboy_test {
namespace {

using gameboy::GameBoy;
using gameboy::ParallelCable;

// The indexes into sent() (byte of exchange i + 1) that hold 0x01.
std::vector<size_t> AckPositions(const GameBoy& device) {
    std::vector<size_t> positions;
    for (size_t i = 0; i < device.sent().size(); i++) {
        if (device.sent()[i] == Ack) {
            positions.push_back(i);
        }
    }
    return positions;
}

// The completion at which the device last received 0x40.
uint64_t LastAttention(const GameBoy& device) {
    const auto& received = device.received();
    const auto it = std::find(received.rbegin(), received.rend(), Attention);
    return static_cast<uint64_t>(received.rend() - it);
}

class AttentionTest : public ::testing::TestWithParam<int> {};

TEST_P(AttentionTest, AnswersThreeExchangesLaterAndIsReadyThreeAfterThat) {
    GameBoy device(Device(GetParam()));
    ParallelCable cable(&device);
    PcSide pc(cable);
    std::vector<bool> ready_after;  // ready() at the end of each exchange
    device.on_exchange([&](uint8_t, uint8_t) { ready_after.push_back(device.ready()); });

    ASSERT_GT(pc.find_framing(), 0);
    // Only from phase 0 does the search itself bring the device a 0x40 (its
    // first bytes are the PC's idle bytes shifted by 1, 2, 3... bits), and
    // that one is answered long before the PC's own.
    EXPECT_EQ(device.ready(), GetParam() == 0);
    // The PC's attention byte: the answer comes in its fourth exchange, the
    // ready byte three exchanges after that.
    EXPECT_EQ(pc.send_and_wait(Attention), 4);
    EXPECT_EQ(pc.wait_ack(), 3);
    const uint64_t k = LastAttention(device);

    // Loaded at completion k + 2 and k + 5: shifted out in k + 3 and k + 6.
    const std::vector<size_t> acks = AckPositions(device);
    ASSERT_GE(acks.size(), 2u);
    EXPECT_EQ(acks[acks.size() - 2], k + 2);
    EXPECT_EQ(acks[acks.size() - 1], k + 5);
    for (uint64_t completion = k; completion <= k + 6; completion++) {
        EXPECT_EQ(ready_after[completion - 1], completion >= k + 5) << "completion " << completion;
    }
    EXPECT_TRUE(device.ready());
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, AttentionTest, ::testing::Range(0, 8));

TEST(Attention, ASecondAttentionWhileTheFirstIsAnsweredIsIgnored) {
    GameBoy device(Device(7));
    ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_GT(pc.find_framing(), 0);
    const size_t acks_before = AckPositions(device).size();
    pc.exchange(true, Attention);
    const uint64_t k = device.exchanges();
    pc.exchange(true, Idle);
    pc.exchange(true, Attention);  // received at k + 2, while the answer is loaded
    pc.idle(3);
    pc.exchange(true, 0x04);       // no PC in step sends it: the device takes it out of step
    pc.exchange(true, Attention);  // received at k + 7: too late to be part of the first
    pc.idle(8);

    const std::vector<size_t> acks = AckPositions(device);
    ASSERT_EQ(acks.size(), acks_before + 4);
    EXPECT_EQ(acks[acks_before + 0], k + 2);
    EXPECT_EQ(acks[acks_before + 1], k + 5);
    EXPECT_EQ(acks[acks_before + 2], k + 7 + 2);
    EXPECT_EQ(acks[acks_before + 3], k + 7 + 5);
}

TEST(Attention, EveryLockIsAnsweredAnew) {
    GameBoy device(Device(2));
    ParallelCable cable(&device);
    PcSide pc(cable);
    for (int lock = 0; lock < 4; lock++) {
        ASSERT_TRUE(pc.serial_lock()) << "lock " << lock;
        EXPECT_TRUE(device.ready());
    }
    EXPECT_EQ(device.keys_interpreted(), "");
}

TEST(Attention, TheAnswersGoAheadOfQueuedOutput) {
    gameboy::Memory memory;
    for (uint16_t line = 10; line <= 100; line += 10) {
        memory.program[line] = "PRINT \"LINE " + std::to_string(line) + "\"";
    }
    GameBoy device(Device(5, 1), memory);
    ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_TRUE(pc.serial_lock());
    ASSERT_TRUE(pc.type("list"));
    const size_t start = device.sent().size();
    pc.exchange(true, '\r');
    pc.idle(9);
    pc.exchange(true, 0x04);       // out of step, for the device
    pc.exchange(true, Attention);  // in the middle of the listing
    const uint64_t k = device.exchanges();
    pc.idle(400);

    // The answers in their exchanges, listing bytes on both sides of them.
    const auto& sent = device.sent();
    EXPECT_EQ(sent[k + 2], Ack);
    EXPECT_EQ(sent[k + 5], Ack);
    for (const uint64_t i : {k + 1, k + 3, k + 4, k + 6}) {
        EXPECT_NE(sent[i], Idle) << i;
        EXPECT_NE(sent[i], Ack) << i;
    }
    // Without them, the output runs on in order, its acknowledgement last.
    std::string expected = "\r";
    for (const auto& [number, text] : memory.program) {
        expected += std::to_string(number) + " " + text + "\r";
    }
    expected += "Ok\r\x01";
    std::string output;
    for (size_t i = start; i < sent.size(); i++) {
        if (sent[i] != Idle && i != k + 2 && i != k + 5) {
            output.push_back(static_cast<char>(sent[i]));
        }
    }
    EXPECT_EQ(output, expected);
}

TEST(Keystrokes, NoneAreTakenBeforeTheFirstAttention) {
    GameBoy device(Device(4, 1));
    ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_GT(pc.find_framing(), 0);
    for (const char c : std::string("10 PRINT\r")) {
        pc.exchange(true, static_cast<uint8_t>(c));
        pc.idle(3);
    }
    EXPECT_EQ(device.keys_interpreted(), "");
    EXPECT_TRUE(AckPositions(device).empty());
    EXPECT_TRUE(device.memory().program.empty());
}

TEST(Keystrokes, OnlyBackspaceAndThirteenToOneTwentySevenButTheAttentionByte) {
    GameBoy device(Device(1, 1));
    ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_TRUE(pc.serial_lock());
    std::string expected;
    for (int byte = 0; byte < 256; byte++) {
        if (byte == Attention) {
            continue;  // it would lock anew
        }
        pc.exchange(true, static_cast<uint8_t>(byte));
        pc.idle(2);
        const bool key = byte == 8 || (byte >= 13 && byte <= 127);
        if (key) {
            expected.push_back(static_cast<char>(byte));
        }
    }
    pc.idle(2000);  // the output of every Return
    EXPECT_EQ(device.keys_interpreted(), expected);
    EXPECT_EQ(expected.size(), 1u + 115u - 1u);
}

TEST(Keystrokes, AnOverfullBufferDropsTheKeysThatDoNotFit) {
    GameBoy device(Device(0, 400));
    ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_TRUE(pc.serial_lock());
    std::string typed;
    for (int i = 0; i < 300; i++) {
        typed.push_back(static_cast<char>('A' + i % 26));
        pc.exchange(true, static_cast<uint8_t>(typed.back()));
    }
    // Nothing was accepted yet: the first key's turn lasts 400 exchanges.
    EXPECT_EQ(device.keys_interpreted(), "");
    pc.idle(static_cast<int>(gameboy::LinkFirmware::KeyBufferSize) * 401);
    EXPECT_EQ(device.keys_interpreted(), typed.substr(0, gameboy::LinkFirmware::KeyBufferSize));
}

}  // namespace
}  // namespace gameboy_test
