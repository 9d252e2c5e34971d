// The timed GameBoy, clocked with times the test gives: the pulses it misses
// while its handler re-arms the serial port, what serial out does meanwhile,
// the jitter, and the phases too short for the hardware.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "device_options.h"
#include "gameboy/gameboy.h"
#include "gameboy/parallel_cable.h"

namespace gameboy_test {
namespace {

using gameboy::GameBoy;
using gameboy::ParallelCable;

constexpr uint64_t Us = 1000;  // nanoseconds

// The PC's end, with every access at a time of the test's choosing.
struct Wire {
    explicit Wire(const gameboy::Options& options) : device(options), cable(&device) {
        cable.write_data(0xFE, 0);
    }

    // A clock pulse: down at `fall` with `bit` on serial in, up at `rise`;
    // returns serial out as the PC reads it right after the rising edge.
    bool pulse(uint64_t fall, uint64_t rise, bool bit = false) {
        cable.write_control(1, fall);
        cable.write_data(bit ? 0xFF : 0xFE, fall);
        cable.write_control(0, rise);
        return (cable.read_status(rise) & 0x40) != 0;
    }

    // The power-on byte from phase 0: eight pulses 8 us apart from time 0.
    // Returns the time of its eighth rising edge.
    uint64_t first_byte() {
        for (uint64_t k = 0; k < 8; k++) {
            pulse(k * 8 * Us + 1 * Us, k * 8 * Us + 5 * Us);
        }
        EXPECT_EQ(device.exchanges(), 1u);
        return 7 * 8 * Us + 5 * Us;
    }

    GameBoy device;
    ParallelCable cable;
};

// Pulses every `period` after a byte, with the re-arm time 30 us and no
// jitter: those whose rising edge comes before 30 us are lost.
struct LostCase {
    uint64_t period_ns;
    int lost;  // k >= 1 with k x period < 30 us
};

class LostPulses : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostPulses, ThoseBeforeTheReArmAreLostAndTheFramingFallsBackAsMany) {
    const LostCase c = GetParam();
    Wire wire(TimedDevice(0, 30 * Us));
    const uint64_t end = wire.first_byte();
    // After the lost pulses, the PC sends 0xA5; on the lost ones it sends 1s,
    // which the GameBoy must not take in.
    const uint8_t byte = 0xA5;
    std::string read;  // serial out as the PC reads it, pulse by pulse
    for (int k = 1; k <= c.lost + 8; k++) {
        const uint64_t rise = end + k * c.period_ns;
        const int bit = k - c.lost - 1;  // 0 to 7 once the port takes pulses
        const bool in = bit < 0 || ((byte >> (7 - bit)) & 1) != 0;
        read += wire.pulse(rise - c.period_ns / 2, rise, in) ? '1' : '0';
        // The second byte ends with the eighth pulse the port takes.
        ASSERT_EQ(wire.device.exchanges(), k < c.lost + 8 ? 1u : 2u) << "pulse " << k;
    }
    EXPECT_EQ(wire.device.pulses_missed(), static_cast<uint64_t>(c.lost));
    EXPECT_EQ(wire.device.timing_violations(), 0u);
    EXPECT_EQ(wire.device.received()[1], byte);
    // Serial out holds bit 0 of the byte just sent (0x80) while the port
    // waits, then the next idle byte goes out: the PC's eight pulses read it
    // shifted by the lost ones.
    EXPECT_EQ(read, std::string(c.lost, '0') + "10000000");
    const uint8_t framed = static_cast<uint8_t>(std::stoi(read.substr(0, 8), nullptr, 2));
    EXPECT_EQ(framed, 0x80 >> c.lost);
}

INSTANTIATE_TEST_SUITE_P(EveryPeriod, LostPulses,
                         ::testing::Values(LostCase{8 * Us, 3}, LostCase{10 * Us, 2}, LostCase{4 * Us, 7},
                                           LostCase{15 * Us, 1}, LostCase{29 * Us, 1}, LostCase{31 * Us, 0}),
                         [](const auto& info) { return std::to_string(info.param.period_ns / Us) + "us"; });

TEST(Timing, ReArmedWhileTheClockIsLowItDrivesBitSevenAtOnceAndTheNextRisingEdgeCounts) {
    Wire wire(TimedDevice(0, 30 * Us));
    const uint64_t end = wire.first_byte();
    wire.cable.write_control(1, end + 5 * Us);  // ignored: not armed
    EXPECT_FALSE(wire.device.armed());
    EXPECT_EQ(wire.cable.read_status(end + 29 * Us) & 0x40, 0) << "serial out holds bit 0 of 0x80";
    EXPECT_FALSE(wire.device.armed());
    EXPECT_EQ(wire.cable.read_status(end + 30 * Us) & 0x40, 0x40) << "bit 7 of the next idle byte";
    EXPECT_TRUE(wire.device.armed());
    EXPECT_EQ(wire.device.armed_at(), end + 30 * Us);
    // This rising edge and seven more pulses end the next byte.
    wire.cable.write_control(0, end + 40 * Us);
    for (uint64_t k = 1; k <= 7; k++) {
        ASSERT_EQ(wire.device.exchanges(), 1u);
        EXPECT_FALSE(wire.pulse(end + 40 * Us + k * 8 * Us - 4 * Us, end + 40 * Us + k * 8 * Us)) << k;
    }
    EXPECT_EQ(wire.device.exchanges(), 2u);
    EXPECT_EQ(wire.device.pulses_missed(), 0u);
}

TEST(Timing, ReArmedWhileTheClockIsHighItWaitsForTheFallingEdge) {
    Wire wire(TimedDevice(0, 30 * Us));
    const uint64_t end = wire.first_byte();
    EXPECT_EQ(wire.cable.read_status(end + 31 * Us) & 0x40, 0);
    EXPECT_TRUE(wire.device.armed());
    EXPECT_TRUE(wire.pulse(end + 35 * Us, end + 39 * Us));
}

TEST(Timing, TheJitterIsFromZeroToItsBoundAndTheSeedRepeatsIt) {
    // The re-arm delay of 300 bytes, clocked slowly enough to lose nothing.
    auto delays = [](uint64_t seed) {
        Wire wire(TimedDevice(0, 30 * Us, 6 * Us, seed));
        std::vector<uint64_t> found;
        uint64_t now = 0;
        for (int byte = 0; byte < 300; byte++) {
            for (int bit = 0; bit < 8; bit++) {
                now += 40 * Us;
                wire.pulse(now - 20 * Us, now);
            }
            wire.cable.read_status(now + 39 * Us);
            found.push_back(wire.device.armed_at() - now);
        }
        EXPECT_EQ(wire.device.pulses_missed(), 0u);
        EXPECT_EQ(wire.device.exchanges(), 300u);
        return found;
    };
    const std::vector<uint64_t> first = delays(7);
    const std::set<uint64_t> distinct(first.begin(), first.end());
    EXPECT_GT(distinct.size(), 200u);
    EXPECT_GE(*distinct.begin(), 30 * Us);
    EXPECT_LE(*distinct.rbegin(), 36 * Us);
    // Spread over the whole range, not bunched at one end.
    EXPECT_LT(*distinct.begin(), 31 * Us);
    EXPECT_GT(*distinct.rbegin(), 35 * Us);
    EXPECT_EQ(delays(7), first);
    EXPECT_NE(delays(8), first);
}

// A phase, low or high, shorter than 1 us is a timing violation.
TEST(Timing, APhaseShorterThanOneMicrosecondIsAViolation) {
    struct Case {
        uint64_t low_ns;
        uint64_t high_ns;
        uint64_t violations;
    };
    for (const Case c : {Case{500, 5000, 1}, Case{5000, 500, 1}, Case{500, 500, 2}, Case{999, 1000, 1},
                         Case{1000, 1000, 0}, Case{2000, 2000, 0}}) {
        Wire wire(TimedDevice(0, 30 * Us));
        wire.pulse(10 * Us, 20 * Us);
        const uint64_t fall = 20 * Us + c.high_ns;  // after a high phase of high_ns
        wire.pulse(fall, fall + c.low_ns);
        EXPECT_EQ(wire.device.timing_violations(), c.violations) << c.low_ns << " low, " << c.high_ns << " high";
        EXPECT_EQ(wire.device.pulses_missed(), 0u);
    }
}

TEST(Timing, TheInstantDeviceTakesEveryPulseAndKeepsNoTime) {
    Wire wire(Device(0));
    const uint64_t end = wire.first_byte();
    for (uint64_t k = 1; k <= 8; k++) {
        wire.pulse(end + k * 100 - 50, end + k * 100);
        EXPECT_TRUE(wire.device.armed());
    }
    EXPECT_EQ(wire.device.exchanges(), 2u);
    EXPECT_EQ(wire.device.pulses_missed(), 0u);
    EXPECT_EQ(wire.device.timing_violations(), 0u);
}

}  // namespace
}  // namespace gameboy_test
