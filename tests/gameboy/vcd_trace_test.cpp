// The link's value change dump: read back with a small reader of our own
// and, where it is installed, with sigrok-cli, and the lines' bits decoded
// into the bytes the device exchanged.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "device_options.h"
#include "gameboy/gameboy.h"
#include "gameboy/parallel_cable.h"
#include "gameboy/vcd_trace.h"
#include "pc_side.h"
#include "vcd_reader.h"

namespace gameboy_test {
namespace {

using gameboy::GameBoy;
using gameboy::ParallelCable;
using gameboy::VcdTrace;

std::string Bits(const std::vector<uint8_t>& bytes, size_t from) {
    std::string bits;
    for (size_t i = from; i < bytes.size(); i++) {
        for (int bit = 7; bit >= 0; bit--) {
            bits.push_back(((bytes[i] >> bit) & 1) != 0 ? '1' : '0');
        }
    }
    return bits;
}

// A lock and a typed line from phase 7, traced; the file closed.
struct TracedLock {
    explicit TracedLock(const std::string& path, uint64_t slip = 0) : device(Device(7, 1)), cable(&device) {
        auto trace = std::make_unique<VcdTrace>(path);
        ok = trace->ok();
        cable.trace_to(trace.get());
        cable.slip_at(slip);
        PcSide pc(cable);
        locked = pc.serial_lock() && pc.type("10 A\r");
        pulses = pc.pulses();
        cable.trace_to(nullptr);
    }
    GameBoy device;
    ParallelCable cable;
    bool ok = false;
    bool locked = false;
    uint64_t pulses = 0;
};

TEST(VcdTrace, HasAHeaderFourWiresAndStrictlyIncreasingTimes) {
    ScratchDir dir;
    const std::string path = dir.file("link.vcd");
    TracedLock traced(path);
    ASSERT_TRUE(traced.ok);
    ASSERT_TRUE(traced.locked);
    const std::string text = read_file(path);
    EXPECT_NE(text.find("$timescale 1 ns $end"), std::string::npos);
    EXPECT_NE(text.find("$scope module"), std::string::npos);
    Vcd vcd;
    std::string error;
    ASSERT_TRUE(vcd.parse(text, error)) << error;
    EXPECT_EQ(vcd.timescale, "1 ns");
    EXPECT_EQ(vcd.names.size(), 4u);
    // It starts from a resting link's levels: clock high, data to the
    // GameBoy low, data from it high, the GameBoy's port armed...
    EXPECT_EQ(vcd.initial, (std::map<std::string, char>{{"clock", '1'},
                                                         {"data_to_gameboy", '0'},
                                                         {"data_from_gameboy", '1'},
                                                         {"armed", '1'}}));
    // ...and the cable reports its present levels first: phase 7 has driven
    // six 0s of its idle byte.
    ASSERT_FALSE(vcd.changes.empty());
    EXPECT_EQ(vcd.changes[0].line, "data_from_gameboy");
    EXPECT_EQ(vcd.changes[0].value, '0');
    EXPECT_EQ(vcd.falling_clock_edges(), static_cast<int>(traced.pulses));
}

TEST(VcdTrace, ItsLinesDecodeToTheBytesTheDeviceExchanged) {
    ScratchDir dir;
    const std::string path = dir.file("link.vcd");
    TracedLock traced(path);
    ASSERT_TRUE(traced.locked);
    Vcd vcd;
    std::string error;
    ASSERT_TRUE(vcd.parse(read_file(path), error)) << error;
    // Phase 7: the first pulse finishes the power-on byte; then whole bytes.
    const std::string in = vcd.sampled_at_rising_clock("data_to_gameboy");
    const std::string out = vcd.sampled_at_rising_clock("data_from_gameboy");
    ASSERT_EQ(in.size(), traced.pulses);
    EXPECT_EQ(in.substr(1), Bits(traced.device.received(), 1));
    EXPECT_EQ(out.substr(0, 1), "0");
    // The last byte loaded has not gone out.
    const std::vector<uint8_t>& sent = traced.device.sent();
    EXPECT_EQ(out.substr(1), Bits(std::vector<uint8_t>(sent.begin(), sent.end() - 1), 1));
}

TEST(VcdTrace, ShowsTheClockOnTheWireWithThePulseTheGameBoyMissed) {
    ScratchDir dir;
    const std::string path = dir.file("link.vcd");
    TracedLock traced(path, 3);
    ASSERT_TRUE(traced.locked);
    Vcd vcd;
    std::string error;
    ASSERT_TRUE(vcd.parse(read_file(path), error)) << error;
    EXPECT_EQ(vcd.falling_clock_edges(), static_cast<int>(traced.pulses));
}

// A timed GameBoy clocked every 8 us: after each byte it is not armed for
// 30 us, and the three pulses that come meanwhile show as rising clock edges
// while armed is low, at the times the accesses were made.
TEST(VcdTrace, ThePulsesTheTimedGameBoyMissesShowWhileArmedIsLow) {
    ScratchDir dir;
    const std::string path = dir.file("link.vcd");
    constexpr uint64_t Origin = 5000000;  // the trace's time 0
    GameBoy device(TimedDevice(0, 30000));
    ParallelCable cable(&device);
    {
        VcdTrace trace(path, Origin);
        cable.trace_to(&trace);
        // Two bytes of pulses: 16 taken, 3 missed.
        for (uint64_t k = 1; k <= 19; k++) {
            const uint64_t rise = Origin + k * 8000;
            cable.write_control(1, rise - 4000);
            cable.write_control(0, rise);
            cable.read_status(rise + 1000);
        }
        cable.read_status(Origin + 190000);
        cable.trace_to(nullptr);
    }
    ASSERT_EQ(device.exchanges(), 2u);
    ASSERT_EQ(device.pulses_missed(), 3u);
    Vcd vcd;
    std::string error;
    ASSERT_TRUE(vcd.parse(read_file(path), error)) << error;
    EXPECT_EQ(vcd.rising_clock_edges_while("armed", '0'), 3);
    EXPECT_EQ(vcd.rising_clock_edges_while("armed", '1'), 16);
    // The port stops at the eighth rising edge (64 us) and starts again 30 us
    // later, with the clock low: the next idle byte's 1 goes out at once.
    // After the second byte it starts with the clock high: serial out waits.
    std::vector<std::string> armed;
    for (const VcdChange& change : vcd.changes) {
        if (change.line == "armed" || (change.line == "data_from_gameboy" && change.time > 64000)) {
            armed.push_back(change.line + " " + change.value + " at " + std::to_string(change.time));
        }
    }
    EXPECT_EQ(armed, (std::vector<std::string>{"armed 0 at 64000", "armed 1 at 94000",
                                               "data_from_gameboy 1 at 94000", "data_from_gameboy 0 at 100000",
                                               "armed 0 at 152000", "armed 1 at 182000"}));
}

TEST(VcdTrace, WithNothingOnTheCableSerialOutStaysHigh) {
    ScratchDir dir;
    const std::string path = dir.file("link.vcd");
    {
        VcdTrace trace(path);
        ParallelCable cable(nullptr);
        cable.trace_to(&trace);
        PcSide pc(cable);
        pc.exchange(false, 0xA5);
    }
    Vcd vcd;
    std::string error;
    ASSERT_TRUE(vcd.parse(read_file(path), error)) << error;
    EXPECT_EQ(vcd.initial.at("data_from_gameboy"), '1');
    EXPECT_EQ(vcd.falling_clock_edges(), 9);
    EXPECT_EQ(vcd.sampled_at_rising_clock("data_to_gameboy"), "010100101");
    for (const VcdChange& change : vcd.changes) {
        EXPECT_NE(change.line, "data_from_gameboy");
    }
}

TEST(VcdTrace, AFileThatCannotBeMadeIsNotOk) {
    ScratchDir dir;
    VcdTrace trace(dir.file("missing/link.vcd"));
    EXPECT_FALSE(trace.ok());
    trace.clock(false, 0);  // harmless
}

// sigrok-cli (Debian package sigrok-cli) reads the dump as PulseView would,
// and writes it back as its own VCD, which must show the same edges and bits.
TEST(VcdTrace, SigrokReadsTheSameEdges) {
    const std::string sigrok = "/usr/bin/sigrok-cli";
    if (access(sigrok.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "sigrok-cli is not installed";
    }
    ScratchDir dir;
    const std::string path = dir.file("link.vcd");
    TracedLock traced(path);
    ASSERT_TRUE(traced.locked);
    const std::string copy = dir.file("copy.vcd");
    const ChildResult result = run_child({sigrok, "-I", "vcd", "-i", path, "-O", "vcd", "-o", copy});
    ASSERT_EQ(result.status, 0) << result.err;
    Vcd ours;
    Vcd theirs;
    std::string error;
    ASSERT_TRUE(ours.parse(read_file(path), error)) << error;
    ASSERT_TRUE(theirs.parse(read_file(copy), error)) << error;
    EXPECT_EQ(theirs.names.size(), 4u);
    EXPECT_EQ(theirs.falling_clock_edges(), static_cast<int>(traced.pulses));
    for (const char* line : {"data_to_gameboy", "data_from_gameboy"}) {
        EXPECT_EQ(theirs.sampled_at_rising_clock(line), ours.sampled_at_rising_clock(line)) << line;
    }
}

}  // namespace
}  // namespace gameboy_test
