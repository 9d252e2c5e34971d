// The link's value change dump: read back with a small reader of our own
// and, where it is installed, with sigrok-cli, and the lines' bits decoded
// into the bytes the device exchanged.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "gameboy/gameboy.h"
#include "gameboy/parallel_cable.h"
#include "pc_side.h"
#include "gameboy/vcd_trace.h"

namespace gameboy_test {
namespace {

using gameboy::GameBoy;
using gameboy::Options;
using gameboy::ParallelCable;
using gameboy::VcdTrace;

struct Change {
    uint64_t time;
    std::string line;
    char value;
};

// A reader for the part of IEEE 1364 a link trace uses: one scope of 1-bit
// wires, then times and scalar value changes.
struct Vcd {
    std::string timescale;
    std::map<std::string, std::string> names;  // by identifier
    std::map<std::string, char> initial;        // by name, from $dumpvars or time 0
    std::vector<Change> changes;                // after the initial values

    // False with the reason when text is no such dump.
    bool parse(const std::string& text, std::string& error) {
        std::istringstream in(text);
        std::string token;
        bool definitions = true;
        bool have_time = false;
        uint64_t time = 0;
        while (in >> token) {
            if (definitions) {
                if (token == "$timescale") {
                    std::string part;
                    while (in >> part && part != "$end") {
                        timescale += (timescale.empty() ? "" : " ") + part;
                    }
                } else if (token == "$var") {
                    std::string type, size, id, name, end;
                    in >> type >> size >> id >> name >> end;
                    if (type != "wire" || size != "1" || end != "$end") {
                        error = "unexpected $var " + type + " " + size + " " + id + " " + name;
                        return false;
                    }
                    names[id] = name;
                } else if (token == "$enddefinitions") {
                    in >> token;
                    definitions = false;
                } else if (token[0] == '$' && token != "$end") {
                    std::string part;  // $version, $date, $comment, $scope, $upscope
                    while (token != "$scope" && token != "$upscope" && in >> part && part != "$end") {
                    }
                }
                continue;
            }
            if (token == "$dumpvars" || token == "$end") {
                continue;
            }
            if (token[0] == '#') {
                const uint64_t next = std::stoull(token.substr(1));
                if (have_time && next <= time) {
                    error = "time " + token + " after #" + std::to_string(time);
                    return false;
                }
                time = next;
                have_time = true;
                continue;
            }
            if (!have_time || token.size() < 2 || (token[0] != '0' && token[0] != '1') ||
                names.count(token.substr(1)) == 0) {
                error = "unexpected " + token;
                return false;
            }
            const std::string& name = names[token.substr(1)];
            if (time == 0) {
                initial[name] = token[0];
            } else {
                changes.push_back({time, name, token[0]});
            }
        }
        if (definitions) {
            error = "no $enddefinitions";
            return false;
        }
        return true;
    }

    // Bits of `line` as they stand at each rising clock edge.
    std::string sampled_at_rising_clock(const std::string& line) const {
        std::map<std::string, char> level = initial;
        std::string bits;
        for (const Change& change : changes) {
            if (change.line == "clock" && change.value == '1' && level["clock"] == '0') {
                bits.push_back(level[line]);
            }
            level[change.line] = change.value;
        }
        return bits;
    }

    int falling_clock_edges() const {
        char clock = initial.count("clock") ? initial.at("clock") : 'x';
        int count = 0;
        for (const Change& change : changes) {
            if (change.line == "clock") {
                count += clock == '1' && change.value == '0' ? 1 : 0;
                clock = change.value;
            }
        }
        return count;
    }
};

std::string Bits(const std::vector<uint8_t>& bytes, size_t from) {
    std::string bits;
    for (size_t i = from; i < bytes.size(); i++) {
        for (int bit = 7; bit >= 0; bit--) {
            bits.push_back(((bytes[i] >> bit) & 1) != 0 ? '1' : '0');
        }
    }
    return bits;
}

Options Phase(int phase) {
    Options options;
    options.phase = phase;
    options.ack_delay = 1;
    return options;
}

// A lock and a typed line from phase 7, traced; the file closed.
struct TracedLock {
    explicit TracedLock(const std::string& path, uint64_t slip = 0) : device(Phase(7)), cable(&device) {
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

TEST(VcdTrace, HasAHeaderThreeWiresAndStrictlyIncreasingTimes) {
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
    EXPECT_EQ(vcd.names.size(), 3u);
    // It starts from a resting link's levels: clock high, data to the
    // GameBoy low, data from it high...
    EXPECT_EQ(vcd.initial, (std::map<std::string, char>{
                               {"clock", '1'}, {"data_to_gameboy", '0'}, {"data_from_gameboy", '1'}}));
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
    for (const Change& change : vcd.changes) {
        EXPECT_NE(change.line, "data_from_gameboy");
    }
}

TEST(VcdTrace, AFileThatCannotBeMadeIsNotOk) {
    ScratchDir dir;
    VcdTrace trace(dir.file("missing/link.vcd"));
    EXPECT_FALSE(trace.ok());
    trace.clock(false);  // harmless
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
    EXPECT_EQ(theirs.names.size(), 3u);
    EXPECT_EQ(theirs.falling_clock_edges(), static_cast<int>(traced.pulses));
    for (const char* line : {"data_to_gameboy", "data_from_gameboy"}) {
        EXPECT_EQ(theirs.sampled_at_rising_clock(line), ours.sampled_at_rising_clock(line)) << line;
    }
}

}  // namespace
}  // namespace gameboy_test
