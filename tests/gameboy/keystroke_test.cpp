// Keystrokes over the link: each one's echo, then its acknowledgement, in
// the exchanges its ack_delay sets; keys typed faster than that wait in the
// buffer; and a relock's spurious bytes are never taken as keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gameboy/gameboy.h"
#include "gameboy/parallel_cable.h"
#include "pc_side.h"

namespace gameboy_test {
namespace {

using gameboy::GameBoy;
using gameboy::ParallelCable;

// The bytes the PC heard from exchange `from` (index into heard()) on,
// without idle bytes.
std::string HeardFrom(const PcSide& pc, size_t from) {
    std::string bytes;
    for (size_t i = from; i < pc.heard().size(); i++) {
        if (pc.heard()[i] != Idle) {
            bytes.push_back(static_cast<char>(pc.heard()[i]));
        }
    }
    return bytes;
}

class AckDelay : public ::testing::TestWithParam<int> {
protected:
    AckDelay() : device(Device(3, GetParam())), cable(&device), pc(cable) {}

    GameBoy device;
    ParallelCable cable;
    PcSide pc;
};

TEST_P(AckDelay, TheEchoComesInTheExchangeAfterAcceptanceAndTheAckRightAfterIt) {
    const int delay = GetParam();
    ASSERT_TRUE(pc.serial_lock());
    const size_t from = pc.heard().size();
    // Sent in exchange k and accepted at its completion k + delay - 1: the
    // echo goes out in exchange k + delay, the acknowledgement in the next;
    // none of it in exchange k itself.
    EXPECT_EQ(pc.send_and_wait('A'), delay + 2);
    std::vector<uint8_t> expected(static_cast<size_t>(delay), Idle);
    expected.push_back('A');
    expected.push_back(Ack);
    EXPECT_EQ(std::vector<uint8_t>(pc.heard().begin() + static_cast<long>(from), pc.heard().end()), expected);
    EXPECT_EQ(device.keys_interpreted(), "A");
}

TEST_P(AckDelay, ALineIsEchoedAndAcknowledgedKeyByKeyAndItsCommandAnswersBeforeTheLastAck) {
    ASSERT_TRUE(pc.serial_lock());
    size_t from = pc.heard().size();
    ASSERT_TRUE(pc.type("10 PRINT \"HI\"\r"));
    EXPECT_EQ(HeardFrom(pc, from), "1\x01" "0\x01 \x01P\x01R\x01I\x01N\x01T\x01 \x01\"\x01H\x01I\x01\"\x01\r\x01");
    from = pc.heard().size();
    ASSERT_TRUE(pc.type("list\r"));
    EXPECT_EQ(HeardFrom(pc, from), "l\x01i\x01s\x01t\x01\r10 PRINT \"HI\"\rOk\r\x01");
    EXPECT_EQ(device.memory().program.at(10), "PRINT \"HI\"");
}

TEST_P(AckDelay, KeysTypedWithoutWaitingAreBufferedAndTakenInTurn) {
    const uint64_t delay = static_cast<uint64_t>(GetParam());
    ASSERT_TRUE(pc.serial_lock());
    std::vector<uint64_t> accepted_at;
    device.on_exchange([&](uint8_t, uint8_t) {
        if (device.keys_interpreted().size() > accepted_at.size()) {
            accepted_at.push_back(device.exchanges());
        }
    });
    const size_t from = pc.heard().size();
    const uint64_t k = device.exchanges() + 1;  // the completion that brings the first key
    for (const char c : std::string("abc")) {
        pc.exchange(true, static_cast<uint8_t>(c));
    }
    pc.idle(static_cast<int>(3 * (delay + 2)));
    EXPECT_EQ(device.keys_interpreted(), "abc");
    EXPECT_EQ(HeardFrom(pc, from), "a\x01" "b\x01" "c\x01");
    // A key's turn starts at its arrival or at the completion after the key
    // before it was accepted, whichever is later, and lasts `delay`.
    std::vector<uint64_t> expected;
    uint64_t previous = 0;
    for (uint64_t n = 0; n < 3; n++) {
        const uint64_t turn = std::max(k + n, previous + 1);
        previous = turn + delay - 1;
        expected.push_back(previous);
    }
    EXPECT_EQ(accepted_at, expected);
}

INSTANTIATE_TEST_SUITE_P(OneThreeTwenty, AckDelay, ::testing::Values(1, 3, 20));

// The PC's download ends with "run" and a Return it does not wait for; the
// next action locks again from a framing that is in step. Its unlocked
// exchanges bring the device the PC's idle bytes shifted by one more bit
// each time: 0x40, 0x20, 0x10, 0x08 (a space and a backspace among them)...
// The 0x40 comes first and takes the device out of "ready", so none of
// them is a keystroke.
class Relock : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(Relock, AfterADownloadTakesNoneOfTheShiftedIdleBytesAsKeys) {
    const auto [phase, delay] = GetParam();
    GameBoy device(Device(phase, delay));
    ParallelCable cable(&device);
    PcSide pc(cable);
    // The program ends: one that ran on would keep the keys below waiting.
    const std::string download = "new\r10 PRINT \"HI\"\r20 END\rrun";
    ASSERT_TRUE(pc.serial_lock());
    ASSERT_TRUE(pc.type(download));
    pc.exchange(true, '\r');  // not waited for; its last bit, 1, stays on the data line

    // The next action: the data register back to 0xFE, then the lock.
    pc.set_init_port();
    const uint64_t before = device.exchanges();
    const int used = pc.find_framing();
    ASSERT_GT(used, 0);
    // The device's bytes from the first unlocked exchange on.
    const std::vector<uint8_t> relock(device.received().begin() + static_cast<long>(before),
                                      device.received().begin() + static_cast<long>(before) + 9);
    EXPECT_EQ(relock, (std::vector<uint8_t>{0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00, 0x80}));
    ASSERT_TRUE(pc.send_and_wait(Attention) > 0 && pc.wait_ack() > 0);

    pc.idle(100);
    EXPECT_EQ(device.keys_interpreted(), download + "\r");
    EXPECT_EQ(device.memory().program.size(), 2u);
    // And the device takes keys again.
    ASSERT_TRUE(pc.type("list\r"));
    EXPECT_EQ(device.keys_interpreted(), download + "\rlist\r");
}

// The device cannot tell why a bit is set: had the PC left the Return's
// last bit on the data line, the extra pulse would carry a 1, the first
// shifted byte would be 0xC0 rather than 0x40, and the device, still ready,
// would take the space, 0x10 and the backspace that follow as keys.
TEST(Relock, WithTheDataLineLeftHighTheShiftedBytesAreKeys) {
    GameBoy device(Device(7, 1));
    ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_TRUE(pc.serial_lock());
    ASSERT_TRUE(pc.type("10 A"));
    pc.exchange(true, '\r');
    const uint64_t before = device.exchanges();
    ASSERT_GT(pc.find_framing(), 0);
    EXPECT_EQ(device.received()[before], 0xC0);
    EXPECT_EQ(device.keys_interpreted(), "10 A\r \x10\b");
}

INSTANTIATE_TEST_SUITE_P(PhasesAndDelays, Relock,
                         ::testing::Combine(::testing::Values(0, 3, 7), ::testing::Values(1, 3, 20)));

}  // namespace
}  // namespace gameboy_test
