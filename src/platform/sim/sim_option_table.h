// The virtual PC's own options, each once: its name, whether a value follows
// it, and its lines of --help, in the order the help shows them. The parser
// reads them from here, so does the refusal of one among the program's
// arguments, and so may a model of the command line. Standard C++ alone.
#pragma once

enum class SimOption : unsigned char {
    Phase,
    AckDelay,
    Silent,
    Slip,
    Ideal,
    PortNs,
    RearmUs,
    JitterUs,
    BusyChance,
    BusyUs,
    Seed,
    RunOnMs,
    Report,
    NoPort,
    Trace,
    State,
    Keylog,
    Screen,
    Screenshot,
    Transcript,
    Help,
};

struct SimOptionEntry {
    const char* name;
    SimOption option;
    bool takes_value;
    const char* help;  // its lines of --help, each ended
};

inline constexpr SimOptionEntry SimOptions[] = {
    {"--phase", SimOption::Phase, true,
     "  --phase N      framing phase of the GameBoy at power-on, 0 to 7 (random by default)\n"},
    {"--ack-delay", SimOption::AckDelay, true,
     "  --ack-delay N  exchanges before a keystroke is acknowledged, at least 1 (default 3)\n"},
    {"--silent", SimOption::Silent, false, "  --silent       no GameBoy on the cable: every received byte is FFh\n"},
    {"--slip", SimOption::Slip, true, "  --slip N       the GameBoy misses one clock pulse during its Nth exchange\n"},
    {"--ideal", SimOption::Ideal, false, "  --ideal        the instant GameBoy: no re-arm time, no port time\n"},
    {"--port-ns", SimOption::PortNs, true,
     "  --port-ns N    each register access takes N ns, as a real port's does (default 1000)\n"},
    {"--rearm-us", SimOption::RearmUs, true,
     "  --rearm-us L   the GameBoy takes no clock pulse for L us after each byte (default 30)\n"},
    {"--jitter-us", SimOption::JitterUs, true, "  --jitter-us J  and for up to J us more, at random (default 6)\n"},
    {"--busy-chance", SimOption::BusyChance, true,
     "  --busy-chance P  the chance, 0 to 1 (e.g. 0.0001), that after a byte the GameBoy's\n"
     "                 handler waits behind another interrupt (default 0)\n"},
    {"--busy-us", SimOption::BusyUs, true, "  --busy-us N    and then takes no clock pulse for N us (default 1000)\n"},
    {"--seed", SimOption::Seed, true,
     "  --seed S       the seed of the jitter and the busy bytes, for a repeatable run\n"
     "                 (random by default)\n"},
    {"--run-on-ms", SimOption::RunOnMs, true,
     "  --run-on-ms N  after the program's last action the GameBoy runs on for at most N ms\n"
     "                 (default 3000)\n"},
    {"--report", SimOption::Report, false,
     "  --report       at exit, write the exchanges, missed pulses, timing violations and\n"
     "                 busy re-arms to standard error\n"},
    {"--no-port", SimOption::NoPort, false, "  --no-port      the virtual PC has no parallel port 1\n"},
    {"--trace", SimOption::Trace, true,
     "  --trace FILE   write the link's three lines to FILE as a value change dump (VCD)\n"},
    {"--state", SimOption::State, true, "  --state FILE   keep the GameBoy's memory in FILE from one run to the next\n"},
    {"--keylog", SimOption::Keylog, true,
     "  --keylog FILE  write the keys the GameBoy took, in order, to FILE at exit\n"},
    {"--screen", SimOption::Screen, false, "  --screen       show the GameBoy's screen on standard error at exit\n"},
    {"--screenshot", SimOption::Screenshot, true,
     "  --screenshot FILE  write the GameBoy's screen to FILE as a 160x144 PNG at exit\n"},
    {"--transcript", SimOption::Transcript, true,
     "  --transcript FILE  write every byte the interpreter prints, in order, to FILE as it comes\n"},
    {"--help", SimOption::Help, false, "  --help         show these options\n"},
};

// The entry of the option named name, or null when it is not one of them.
constexpr const SimOptionEntry* FindSimOption(const char* name) {
    for (const SimOptionEntry& entry : SimOptions) {
        const char* a = entry.name;
        const char* b = name;
        while (*a != '\0' && *a == *b) {
            a++;
            b++;
        }
        if (*a == *b) {
            return &entry;
        }
    }
    return nullptr;
}
