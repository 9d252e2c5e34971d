#include "gameboy/machine.h"

#include <sys/stat.h>

#include "gameboy/state_file.h"

namespace gameboy {

bool power_on_machine(const Options& options, const std::string& state_path, Machine& machine,
                      std::string& error) {
    Memory memory;
    struct stat info;
    if (!state_path.empty() && stat(state_path.c_str(), &info) == 0) {
        if (!load_state(state_path, memory, error)) {
            error = "cannot use the state file '" + state_path + "': " + error;
            return false;
        }
    }
    machine.cable.reset();
    machine.device = std::make_unique<GameBoy>(options, memory);
    machine.cable = std::make_unique<ParallelCable>(options.silent ? nullptr : machine.device.get());
    machine.cable->slip_at(options.slip);
    return true;
}

}  // namespace gameboy
