// The virtual PC behind ravlo-sim: parallel port 1 at 378h (ports 2 and 3
// absent) with a virtual GameBoy on its cable.
#pragma once

#include <cstdint>
#include <string>

#include "gameboy/gameboy.h"

struct VirtualPcOptions {
    gameboy::Options device;    // the GameBoy and its cable
    bool random_phase = false;  // a random framing phase at power-on instead of device.phase
    bool random_seed = false;   // a random seed of the re-arm jitter instead of device.seed
    // How long each register access takes, as a real port's does: a busy
    // wait on the host's monotonic clock. The instant device (device.ideal)
    // takes no time.
    uint64_t port_ns = 1000;
    bool report = false;        // the probes on standard error at exit
    bool no_port = false;       // no parallel port 1
    std::string trace_path;     // VCD of the three lines, when not empty
    std::string state_path;     // the GameBoy's memory across runs, when not empty
    std::string keylog_path;    // the keys the GameBoy took into its buffer, written at exit
};

// Powers the virtual PC and its GameBoy on; ends the process with status 1
// when the trace, the state file or the key log cannot be used. Calling it again powers a
// fresh machine on.
void virtual_pc_power_on(const VirtualPcOptions& options);

// Writes the GameBoy's memory to the state file, when one was given. It is
// written after every line the interpreter finishes, and at exit with the key
// log.
void virtual_pc_save_state();

// The GameBoy on the cable; valid after power-on.
gameboy::GameBoy& virtual_gameboy();

// Port reads and writes the program made since power-on.
uint64_t virtual_port_operations();

// The base address of the virtual PC's first parallel port.
constexpr uint16_t VirtualPortBase = 0x378;
