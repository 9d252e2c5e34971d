// A virtual GameBoy on the cable of a PC's parallel port, built from its
// options and the memory of a state file: what every host of the device
// (the virtual PC, the kernel checks' port) powers on.
#pragma once

#include <memory>
#include <string>

#include "gameboy/gameboy.h"
#include "gameboy/parallel_cable.h"

namespace gameboy {

struct Machine {
    std::unique_ptr<GameBoy> device;
    std::unique_ptr<ParallelCable> cable;  // the PC's side of the link
};

// Powers a device on with options; with a state path, its memory comes from
// that file when it exists (a missing file is a fresh memory). False with a
// message in error when the state file cannot be read.
bool power_on_machine(const Options& options, const std::string& state_path, Machine& machine,
                      std::string& error);

}  // namespace gameboy
