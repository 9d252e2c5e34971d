// The busy GameBoy, clocked with times the test gives: now and then its
// handler waits behind another interrupt and the serial port takes no pulse
// for the busy time; the chance per byte, drawn from the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "device_options.h"
#include "gameboy/gameboy.h"
#include "gameboy/parallel_cable.h"

namespace gameboy_test {
namespace {

using gameboy::GameBoy;
using gameboy::ParallelCable;

constexpr uint64_t Us = 1000;  // nanoseconds

gameboy::Options BusyDevice(uint64_t ppm, uint64_t busy_ns, uint64_t jitter_ns = 0, uint64_t seed = 0) {
    gameboy::Options options = TimedDevice(0, 30 * Us, jitter_ns, seed);
    options.busy_ppm = ppm;
    options.busy_ns = busy_ns;
    return options;
}

struct Wire {
    explicit Wire(const gameboy::Options& options) : device(options), cable(&device) {
        cable.write_data(0xFE, 0);
    }

    // A clock pulse: down at `fall` with `bit` on serial in, up at `rise`.
    void pulse(uint64_t fall, uint64_t rise, bool bit = false) {
        cable.write_control(1, fall);
        cable.write_data(bit ? 0xFF : 0xFE, fall);
        cable.write_control(0, rise);
    }

    GameBoy device;
    ParallelCable cable;
};

// Bytes clocked slowly (a pulse every `period`), each followed by a pause of
// `rest` before the next; returns, for each byte, the time from its eighth
// rising edge to the port's start again.
std::vector<uint64_t> ReArms(const gameboy::Options& options, int bytes, uint64_t period, uint64_t rest) {
    Wire wire(options);
    std::vector<uint64_t> found;
    uint64_t now = 0;
    for (int byte = 0; byte < bytes; byte++) {
        for (int bit = 0; bit < 8; bit++) {
            now += period;
            wire.pulse(now - period / 2, now);
        }
        now += rest;
        wire.cable.read_status(now);
        found.push_back(wire.device.armed_at() - (now - rest));
    }
    EXPECT_EQ(wire.device.pulses_missed(), 0u);
    EXPECT_EQ(wire.device.busy_slips(), 0u);
    EXPECT_EQ(wire.device.exchanges(), static_cast<uint64_t>(bytes));
    return found;
}

TEST(Busy, ALongReArmLosesThePulsesThatComeDuringItAndTheFramingFallsBackAsMany) {
    // Every byte busy for 1 ms; pulses every 40 us after the first byte.
    Wire wire(BusyDevice(1000000, 1000 * Us));
    for (uint64_t k = 0; k < 8; k++) {
        wire.pulse(k * 8 * Us + 1 * Us, k * 8 * Us + 5 * Us);
    }
    ASSERT_EQ(wire.device.exchanges(), 1u);
    const uint64_t end = 7 * 8 * Us + 5 * Us;
    EXPECT_EQ(wire.device.busy_rearms(), 1u);
    // Rising edges at 40, 80, ... 960 us come while the port waits: 24 lost.
    // The one at 1000 us finds it started again and counts, as do the next
    // seven: they carry 0x5A.
    const uint8_t byte = 0x5A;
    constexpr int Lost = 24;
    for (int k = 1; k <= Lost + 8; k++) {
        const int bit = k - Lost - 1;
        const bool in = bit < 0 || ((byte >> (7 - bit)) & 1) != 0;
        const uint64_t rise = end + static_cast<uint64_t>(k) * 40 * Us;
        wire.pulse(rise - 20 * Us, rise, in);
        ASSERT_EQ(wire.device.exchanges(), k < Lost + 8 ? 1u : 2u) << "pulse " << k;
    }
    EXPECT_EQ(wire.device.pulses_missed(), static_cast<uint64_t>(Lost));
    EXPECT_EQ(wire.device.busy_slips(), 1u) << "one long re-arm, however many pulses it lost";
    EXPECT_EQ(wire.device.busy_rearms(), 2u);
    EXPECT_EQ(wire.device.received()[1], byte);
    EXPECT_EQ(wire.device.armed_at(), end + 1000 * Us);
}

TEST(Busy, ALongReArmThatThePcWaitsOutLosesNothing) {
    const std::vector<uint64_t> rearms = ReArms(BusyDevice(1000000, 1000 * Us), 5, 10 * Us, 1100 * Us);
    EXPECT_EQ(rearms, std::vector<uint64_t>(5, 1000 * Us));
}

TEST(Busy, ChanceZeroNeverAndOneAlwaysWaitsAndZeroKeepsTheJittersOfTheSeed) {
    const std::vector<uint64_t> plain = ReArms(TimedDevice(0, 30 * Us, 6 * Us, 11), 300, 10 * Us, 1100 * Us);
    EXPECT_EQ(ReArms(BusyDevice(0, 1000 * Us, 6 * Us, 11), 300, 10 * Us, 1100 * Us), plain);
    for (const uint64_t rearm : plain) {
        EXPECT_LE(rearm, 36 * Us);
    }

    const std::vector<uint64_t> always = ReArms(BusyDevice(1000000, 1000 * Us, 6 * Us, 11), 300, 10 * Us, 1100 * Us);
    for (const uint64_t rearm : always) {
        ASSERT_GE(rearm, 1000 * Us);
        ASSERT_LE(rearm, 1006 * Us);
    }
    // The jitter still adds to the busy time, spread over its range.
    EXPECT_NE(*std::min_element(always.begin(), always.end()), *std::max_element(always.begin(), always.end()));
}

TEST(Busy, TheProbesCountEveryLongReArmAndThoseThatLostPulses) {
    // Bytes of eight pulses 40 us apart, each with or without one more pulse
    // 50 us after it; the next byte 1.1 ms after, when even a busy port takes
    // pulses again.
    struct Case {
        uint64_t ppm;
        bool extra;
        uint64_t exchanges, rearms, slips, missed;
    };
    for (const Case c : {Case{0, true, 22, 0, 0, 0}, Case{1000000, true, 20, 20, 20, 20},
                         Case{1000000, false, 20, 20, 0, 0}, Case{0, false, 20, 0, 0, 0}}) {
        Wire wire(BusyDevice(c.ppm, 1000 * Us));
        uint64_t now = 0;
        for (int byte = 0; byte < 20; byte++) {
            for (int bit = 0; bit < 8; bit++) {
                now += 40 * Us;
                wire.pulse(now - 5 * Us, now);
            }
            if (c.extra) {
                wire.pulse(now + 45 * Us, now + 50 * Us);  // the busy port misses it; the lean one takes it
            }
            now += 1100 * Us;
        }
        const std::string what = std::to_string(c.ppm) + (c.extra ? " with" : " without");
        EXPECT_EQ(wire.device.exchanges(), c.exchanges) << what;
        EXPECT_EQ(wire.device.busy_rearms(), c.rearms) << what;
        EXPECT_EQ(wire.device.busy_slips(), c.slips) << what;
        EXPECT_EQ(wire.device.pulses_missed(), c.missed) << what;
    }
}

TEST(Busy, TheSeedRepeatsWhichBytesAreBusy) {
    // A chance of one in ten over 400 bytes: the bytes whose re-arm took the
    // busy time.
    auto busy_bytes = [](uint64_t seed) {
        const std::vector<uint64_t> rearms = ReArms(BusyDevice(100000, 1000 * Us, 6 * Us, seed), 400, 10 * Us,
                                                    1100 * Us);
        std::vector<int> busy;
        for (size_t k = 0; k < rearms.size(); k++) {
            if (rearms[k] >= 1000 * Us) {
                busy.push_back(static_cast<int>(k));
            } else {
                EXPECT_LE(rearms[k], 36 * Us) << k;
            }
        }
        return busy;
    };
    const std::vector<int> first = busy_bytes(3);
    // 40 expected; the binomial's spread is about 6.
    EXPECT_GT(first.size(), 15u);
    EXPECT_LT(first.size(), 70u);
    EXPECT_EQ(busy_bytes(3), first);
    EXPECT_NE(busy_bytes(4), first);
}

}  // namespace
}  // namespace gameboy_test
