// The interpreter's memory that outlives a link session: the program being
// edited, the program saved to battery-backed memory, and the mark that has
// the saved program loaded and run at power-on.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace gameboy {

using Program = std::map<uint16_t, std::string>;  // line number -> text after it

struct Memory {
    Program program;
    Program saved;
    bool run_at_power_on = false;
};

}  // namespace gameboy
