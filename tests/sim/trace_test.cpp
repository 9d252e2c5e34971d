// The value change dump of the link's lines, read back the way a waveform
// viewer reads it.
#include "child_process.h"
#include "link/exchange.h"
#include "link/lock.h"
#include "platform/platform.h"
#include "vcd_reader.h"
#include "virtual_link.h"

namespace {

// The dump in the file, which must parse.
Vcd ReadDump(const std::string& path) {
    Vcd vcd;
    std::string error;
    EXPECT_TRUE(vcd.parse(read_file(path), error)) << error;
    return vcd;
}

// Falling edges of the clock between markers. A marker is two changes of the
// data line with no clock edge between them, which no exchange makes: each
// exchange changes the data line at most once per clock pulse.
std::vector<int> PulsesBetweenMarkers(const Vcd& dump) {
    std::vector<int> groups;
    int pulses = 0;
    int data_changes = 0;  // since the last clock edge
    for (const VcdChange& change : dump.changes) {
        if (change.line == "clock") {
            data_changes = 0;
            pulses += change.value == '0';
        } else if (change.line == "data_to_gameboy" && ++data_changes == 2 && pulses > 0) {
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
    options.device.ideal = true;
    options.trace_path = dir.file("link.vcd");
    power_on(options);
    for (const BOOLEAN lock : {false, false, false, true, true, false, true}) {
        Marker();
        SerialTransferDelay(lock, 0x5A);
    }
    // Powering a fresh machine on closes the trace.
    virtual_pc_power_on(VirtualPcOptions{});

    const Vcd dump = ReadDump(options.trace_path);
    ASSERT_EQ(dump.names.size(), 4u);
    EXPECT_EQ(PulsesBetweenMarkers(dump), (std::vector<int>{9, 9, 9, 8, 8, 9, 8}));
}

TEST(Trace, AWholeDownloadTracedFromTheCommandLine) {
    ScratchDir dir;
    write_file(dir.file("p.bas"), "10 A\n");
    const ChildResult r = run_child(
        {RAVLO_SIM_PATH, "--ideal", "--trace", dir.file("t.vcd"), "--phase", "0", "-w", "50", "-d", dir.file("p.bas")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Vcd dump = ReadDump(dir.file("t.vcd"));
    const size_t falling = static_cast<size_t>(dump.falling_clock_edges());
    // From phase 0 the lock takes 8 unlocked exchanges and then only locked
    // ones: the pulse count tells how many exchanges ran.
    EXPECT_EQ((falling - 8 * 9) % 8, 0u) << falling;
    EXPECT_GT(falling, 8u * 9 + 4 * 8);
}

TEST(Trace, UnwritableTraceIsRefused) {
    const ChildResult r = run_child({RAVLO_SIM_PATH, "--ideal", "--trace", "/no-such-dir/t.vcd", "-t"}, "\x1b");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("/no-such-dir/t.vcd"), std::string::npos);
}

}  // namespace
