// The state file: the interpreter's memory kept from one run to the next.
#pragma once

#include <string>

#include "gameboy/memory.h"

namespace gameboy {

// Reads a state file. False with a message in error when the file cannot be
// read or is not a state file.
bool load_state(const std::string& path, Memory& memory, std::string& error);

// Writes a state file atomically: a new file beside it, then a rename.
bool save_state(const std::string& path, const Memory& memory, std::string& error);

}  // namespace gameboy
