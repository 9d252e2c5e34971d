// A reader for the part of IEEE 1364 that the link's trace uses: one scope
// of 1-bit wires, then times and scalar value changes. Written from the
// format, not from the trace's writer, so that each checks the other.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct VcdChange {
    uint64_t time;
    std::string line;  // the wire's name
    char value;        // '0' or '1'
};

struct Vcd {
    std::string timescale;
    std::map<std::string, std::string> names;  // wire names by identifier
    std::map<std::string, char> initial;        // by name, from $dumpvars or time 0
    std::vector<VcdChange> changes;             // after time 0, in order

    // False with the reason when text is no such dump: times must increase
    // strictly and every change must name a declared wire.
    bool parse(const std::string& text, std::string& error);

    // The level of each line as it stands at each rising edge of the clock.
    std::string sampled_at_rising_clock(const std::string& line) const;
    // Rising or falling edges of the clock.
    int clock_edges(char to) const;
    int falling_clock_edges() const { return clock_edges('0'); }
    // Rising edges of the clock while another line stands at value.
    int rising_clock_edges_while(const std::string& line, char value) const;
};
