// A 0x40 right after a key's acknowledgement: the key "@" when idle bytes
// follow it, but the attention of a lock when the PC's own attention comes
// within a few idle bytes, as a lock by the clock that starts in step has
// it (its first byte brings the device a 0x40, then intact idle bytes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Inside the virtual GameBoy:
#include "link_firmware.h"

namespace {

using gameboy::LinkFirmware;

constexpr uint8_t Idle = 0x80;
constexpr uint8_t AtSign = 0x40;

// One exchange: what the firmware sends, and the key it takes, if any.
struct Exchange {
    uint8_t sent;
    int key;
};

Exchange Step(LinkFirmware& firmware, uint8_t received) {
    const uint8_t sent = firmware.next_byte();
    const int key = firmware.receive(received);
    if (key >= 0) {
        firmware.acknowledge();
    }
    return {sent, key};
}

// Locked as a PC locks (five idle bytes, then its attention), ready, a key
// typed and acknowledged; the next exchange is right after the
// acknowledgement.
void ReadyAfterAKey(LinkFirmware& firmware) {
    for (int i = 0; i < 5; i++) {
        Step(firmware, Idle);
    }
    Step(firmware, AtSign);
    while (!firmware.ready()) {
        Step(firmware, Idle);
    }
    ASSERT_EQ(Step(firmware, 'A').key, 'A');
    ASSERT_EQ(Step(firmware, Idle).sent, 0x01);
}

// The key that idle bytes bring in, as many as make a 0x40 before them the
// key "@"; -1 for none.
int KeyFromIdleBytes(LinkFirmware& firmware) {
    int key = -1;
    for (int i = 0; i < LinkFirmware::AtSignIdles && key < 0; i++) {
        key = Step(firmware, Idle).key;
    }
    return key;
}

// Idle bytes, twice as many as make a 0x40 the key "@": no key comes in, and
// it returns the acknowledgements sent meanwhile (an attention's answer and
// ready byte are two).
int AcknowledgementsOverIdleBytes(LinkFirmware& firmware) {
    int acks = 0;
    for (int i = 0; i < 2 * LinkFirmware::AtSignIdles; i++) {
        const Exchange e = Step(firmware, Idle);
        EXPECT_EQ(e.key, -1);
        acks += e.sent == 0x01;
    }
    return acks;
}

TEST(AtSignOrLock, FollowedByIdleBytesItIsTheKey) {
    LinkFirmware firmware(1);
    ReadyAfterAKey(firmware);
    EXPECT_EQ(Step(firmware, AtSign).key, -1);
    EXPECT_EQ(KeyFromIdleBytes(firmware), AtSign);
    EXPECT_TRUE(firmware.ready());
}

TEST(AtSignOrLock, FollowedByAnAttentionWithinTheIdleBytesItIsALocksAttention) {
    LinkFirmware firmware(1);
    ReadyAfterAKey(firmware);
    Step(firmware, AtSign);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(Step(firmware, Idle).key, -1);
    }
    EXPECT_EQ(Step(firmware, AtSign).key, -1);
    EXPECT_FALSE(firmware.ready());
    EXPECT_EQ(AcknowledgementsOverIdleBytes(firmware), 2);  // the answer and the ready byte
    EXPECT_TRUE(firmware.ready());
}

// A lock's search at power-on brings the device shifted idle bytes, a 0x40
// among them, before the intact idle bytes: that 0x40 is answered as an
// attention, but the PC is still seeking its framing and is not in step at
// its ready byte, and its own attention after idle bytes is answered as an
// attention too, never "@". From then on the PC is in step: "@" typed after
// a key is a key.
struct ShiftedLock {
    const char* name;
    std::vector<uint8_t> shifted;  // what the search brings before intact idle bytes
    int idles;                     // the intact idle bytes up to the PC's own attention
};

class ShiftedBytes : public ::testing::TestWithParam<ShiftedLock> {};

TEST_P(ShiftedBytes, DoNotMakeThePcsOwnAttentionAnAtSign) {
    const ShiftedLock& lock = GetParam();
    LinkFirmware firmware(1);
    for (const uint8_t shifted : lock.shifted) {
        EXPECT_EQ(Step(firmware, shifted).key, -1);
    }
    int acks = 0;
    for (int i = 0; i < lock.idles; i++) {
        acks += Step(firmware, Idle).sent == 0x01;
    }
    EXPECT_EQ(acks, 2);  // the shifted 0x40's answer and ready byte
    EXPECT_EQ(Step(firmware, AtSign).key, -1);
    EXPECT_EQ(AcknowledgementsOverIdleBytes(firmware), 2);  // the PC's own attention answered
    EXPECT_TRUE(firmware.ready());
    EXPECT_EQ(Step(firmware, 'A').key, 'A');
    Step(firmware, Idle);
    EXPECT_EQ(Step(firmware, AtSign).key, -1);
    EXPECT_EQ(KeyFromIdleBytes(firmware), AtSign);
}

const ShiftedLock ShiftedLocks[] = {
    // A lock timed by the clock: a few shifted idle bytes, the last of them
    // 0x40.
    {"EndingInAnAttention", {0x04, 0x02, AtSign}, 6},
    // A 0x40 first of all, and more shifted bytes while it is answered.
    {"WhileAnAttentionIsAnswered", {AtSign, 0x20, AtSign}, 9},
};

INSTANTIATE_TEST_SUITE_P(AtSignOrLock, ShiftedBytes, ::testing::ValuesIn(ShiftedLocks),
                         [](const auto& info) { return std::string(info.param.name); });

// A pulse lost at the end of a search for the gap can bring the device a 0
// followed by idle bytes: no extended key, but a PC out of step, whose lock
// then hands the device intact idle bytes and its attention.
// So can a 2 while no program runs, where the break key means nothing.
TEST(AtSignOrLock, AZeroWithoutItsCodeOrABreakAtThePromptMeansThePcIsOutOfStep) {
    for (const uint8_t stray : {uint8_t{0x00}, uint8_t{0x02}}) {
        SCOPED_TRACE(static_cast<int>(stray));
        LinkFirmware firmware(1);
        ReadyAfterAKey(firmware);
        for (int i = 0; i < 8; i++) {
            Step(firmware, Idle);
        }
        EXPECT_EQ(Step(firmware, stray).key, -1);
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(Step(firmware, Idle).key, -1);
        }
        EXPECT_EQ(Step(firmware, AtSign).key, -1);
        EXPECT_FALSE(firmware.ready());  // answered as an attention
        EXPECT_EQ(AcknowledgementsOverIdleBytes(firmware), 2);
        EXPECT_TRUE(firmware.ready());
    }
}

// A lock timed by the clock on a loaded PC: the PC's extra pulse, taken by
// a device already in step, reaches it as a 0x40 among intact idle bytes and
// is answered; the PC's own attention after that ready byte, before any
// key, is an attention too, never "@".
TEST(AtSignOrLock, BeforeAnyKeySinceReadyA0x40IsTheAttention) {
    LinkFirmware firmware(1);
    for (int i = 0; i < 5; i++) {
        Step(firmware, Idle);
    }
    Step(firmware, AtSign);
    while (!firmware.ready()) {
        Step(firmware, Idle);
    }
    EXPECT_EQ(Step(firmware, AtSign).key, -1);
    EXPECT_EQ(AcknowledgementsOverIdleBytes(firmware), 2);
    EXPECT_TRUE(firmware.ready());
}

}  // namespace
