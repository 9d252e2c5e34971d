// The state file read or saved in one call, by the keeper of the system the
// program runs on.
#include "gameboy/state_file.h"
#include "state_keeper.h"

namespace gameboy {

bool load_state(const std::string& path, Memory& memory, std::string& error) {
    bool missing = false;
    return read_state(path, memory, error, missing);
}

bool save_state(const std::string& path, const Memory& memory, std::string& error) {
    StateFile file;
    if (!file.prepare(path, error)) {
        return false;
    }
    if (!file.save(memory)) {
        error = file.error();
        return false;
    }
    return true;
}

}  // namespace gameboy
