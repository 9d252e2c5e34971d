// The state-file reader under any file: it loads it or refuses it with a
// message naming the file, never crashes, and leaves the memory alone when
// it refuses. What it loads writes back identically: load, save, load again
// gives the same memory, and saving that gives the same bytes.
#include <string>

#include "child_process.h"
#include "fuzz_check.h"
#include "gameboy/state_file.h"

namespace {

// One folder for the whole run, removed at exit.
const FuzzFolder& Scratch() {
    static const FuzzFolder folder("ravlo-state-fuzz");
    return folder;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
    write_whole_file(path, std::string(reinterpret_cast<const char*>(data), size));
}

std::string Read(const std::string& path) {
    return read_whole_file(path);
}

bool Same(const gameboy::Memory& a, const gameboy::Memory& b) {
    return a.program == b.program && a.saved == b.saved && a.run_at_power_on == b.run_at_power_on;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = Scratch().file("input.state");
    const std::string copy = Scratch().file("copy.state");
    Write(input, data, size);

    gameboy::Memory memory;
    memory.program = {{7, "UNTOUCHED"}};
    std::string error;
    if (!gameboy::load_state(input, memory, error)) {
        FUZZ_CHECK(error.find("'" + input + "'") != std::string::npos, "a refusal that names no file: " + error);
        FUZZ_CHECK(memory.program.size() == 1 && memory.program.at(7) == "UNTOUCHED" && memory.saved.empty(),
                   "a refused file changed the memory");
        FUZZ_CHECK(Read(input) == std::string(reinterpret_cast<const char*>(data), size),
                   "a refused file was changed");
        return 0;
    }
    FUZZ_CHECK(gameboy::save_state(copy, memory, error), "a loaded memory cannot be saved: " + error);
    const std::string first = Read(copy);
    gameboy::Memory again;
    FUZZ_CHECK(gameboy::load_state(copy, again, error), "what was saved cannot be loaded: " + error);
    FUZZ_CHECK(Same(memory, again), "the memory changed on its way through the file");
    FUZZ_CHECK(gameboy::save_state(copy, again, error), "a loaded memory cannot be saved: " + error);
    FUZZ_CHECK(Read(copy) == first, "the same memory saved twice gave different bytes");
    return 0;
}
