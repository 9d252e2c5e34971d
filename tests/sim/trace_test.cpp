// The value change dump of the link's lines, read back the way a waveform
// viewer reads it.
#include <fstream>
#include <map>
#include <sstream>

#include "child_process.h"
#include "link/exchange.h"
#include "link/lock.h"
#include "platform/platform.h"
#include "virtual_link.h"

namespace {

struct Dump {
    std::map<std::string, std::string> ids;  // wire name -> identifier code
    std::vector<std::pair<uint64_t, std::string>> changes;  // time, "<value><id>"
};

// A reader for the parts of IEEE 1364 that the trace uses: declarations up
// to $enddefinitions, then time stamps and scalar changes.
Dump ReadDump(const std::string& path) {
    Dump dump;
    std::ifstream file(path);
    std::string word;
    bool definitions = true;
    uint64_t now = 0;
    bool seen_time = false;
    while (file >> word) {
        if (definitions) {
            if (word == "$var") {
                std::string type, size, id, name;
                file >> type >> size >> id >> name;
                EXPECT_EQ(type, "wire");
                EXPECT_EQ(size, "1");
                dump.ids[name] = id;
            } else if (word == "$enddefinitions") {
                definitions = false;
            }
            continue;
        }
        if (word[0] == '#') {
            const uint64_t time = std::stoull(word.substr(1));
            if (seen_time) {
                EXPECT_GT(time, now) << "time stamps must increase";
            }
            now = time;
            seen_time = true;
        } else if (word[0] == '0' || word[0] == '1') {
            dump.changes.emplace_back(now, word);
        } else {
            EXPECT_TRUE(word[0] == '$') << "unexpected " << word;
        }
    }
    EXPECT_FALSE(definitions) << "no $enddefinitions";
    return dump;
}

// Falling edges of the clock between markers. A marker is two changes of the
// data line with no clock edge between them, which no exchange makes: each
// exchange changes the data line at most once per clock pulse.
std::vector<int> PulsesBetweenMarkers(const Dump& dump) {
    const std::string clock = dump.ids.at("clock");
    const std::string data = dump.ids.at("data_to_gameboy");
    std::vector<int> groups;
    int pulses = 0;
    int data_changes = 0;  // since the last clock edge
    for (const auto& [time, change] : dump.changes) {
        const std::string id = change.substr(1);
        if (id == clock) {
            data_changes = 0;
            pulses += change[0] == '0';
        } else if (id == data && ++data_changes == 2 && pulses > 0) {
            groups.push_back(pulses);
            pulses = 0;
        }
    }
    if (pulses > 0) groups.push_back(pulses);
    return groups;
}

// Toggles the data line between exchanges, as no exchange does.
void Marker() {
    for (const uint8_t value : {0xFE, 0xFF, 0xFE}) {
        port_write(VirtualPortBase, value);
    }
}

TEST_F(VirtualLinkTest, TraceShowsNinePulsesUnlockedAndEightLocked) {
    ScratchDir dir;
    VirtualPcOptions options;
    options.device.phase = 2;
    options.trace_path = dir.file("link.vcd");
    power_on(options);
    for (const BOOLEAN lock : {false, false, false, true, true, false, true}) {
        Marker();
        SerialTransferDelay(lock, 0x5A);
    }
    // Powering a fresh machine on closes the trace.
    virtual_pc_power_on(VirtualPcOptions{});

    const Dump dump = ReadDump(options.trace_path);
    ASSERT_EQ(dump.ids.size(), 3u);
    ASSERT_TRUE(dump.ids.count("clock"));
    ASSERT_TRUE(dump.ids.count("data_to_gameboy"));
    EXPECT_EQ(PulsesBetweenMarkers(dump), (std::vector<int>{9, 9, 9, 8, 8, 9, 8}));
}

TEST(Trace, AWholeDownloadTracedFromTheCommandLine) {
    ScratchDir dir;
    write_file(dir.file("p.bas"), "10 A\n");
    const ChildResult r = run_child(
        {RAVLO_SIM_PATH, "--trace", dir.file("t.vcd"), "--phase", "0", "-w", "50", "-d", dir.file("p.bas")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Dump dump = ReadDump(dir.file("t.vcd"));
    size_t falling = 0;
    for (const auto& change : dump.changes) falling += change.second == "0" + dump.ids.at("clock");
    // From phase 0 the lock takes 8 unlocked exchanges and then only locked
    // ones: the pulse count tells how many exchanges ran.
    EXPECT_EQ((falling - 8 * 9) % 8, 0u) << falling;
    EXPECT_GT(falling, 8u * 9 + 4 * 8);
}

TEST(Trace, UnwritableTraceIsRefused) {
    const ChildResult r = run_child({RAVLO_SIM_PATH, "--trace", "/no-such-dir/t.vcd", "-t"}, "\x1b");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("/no-such-dir/t.vcd"), std::string::npos);
}

}  // namespace
