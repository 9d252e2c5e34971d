/*
 * Sets up a machine from saved memory, or from fresh memory when no state file exists; an unusable
 * file fails before the machine is touched.
 */
#include "gameboy/machine.h"

#include "state_keeper.h"

namespace gameboy {

bool power_on_machine(const Options& options, const std::string& state_path, Machine& machine,
                      std::string& error) {
    Memory memory;
    bool missing = false;
    if (!state_path.empty() && !read_state(state_path, memory, error, missing) && !missing) {
        error = "cannot use the state file '" + state_path + "': " + error;
        return false;
    }
    // The cable keeps a bare pointer to the device, so it goes first.
    machine.cable.reset();
    machine.device = std::make_unique<GameBoy>(options, memory);
    machine.cable = std::make_unique<ParallelCable>(options.silent ? nullptr : machine.device.get());
    machine.cable->slip_at(options.slip);
    return true;
}

}  // namespace gameboy
