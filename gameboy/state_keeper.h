// The state file's keeper as the machine reads it at power-on; its hosts
// see it through include/gameboy/state_file.h.
#pragma once

#include <string>

#include "gameboy/memory.h"

namespace gameboy {

// Reads the state file at path into memory, opening it once, as load_state
// does; when it fails, missing tells whether no file is there at all (a
// device then powers on with a fresh memory).
bool read_state(const std::string& path, Memory& memory, std::string& error, bool& missing);

}  // namespace gameboy
