// The state file's format under any text: it is parsed or refused with the
// reason, never crashes, and leaves the memory alone when it refuses. What
// it parses prints back to a text that parses to the same memory, and that
// memory prints to the same text again.
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "gameboy/memory.h"

// Inside the virtual GameBoy: the format apart from the file that keeps it.
#include "state_format.h"

namespace {

bool Same(const gameboy::Memory& a, const gameboy::Memory& b) {
    return a.program == b.program && a.saved == b.saved && a.run_at_power_on == b.run_at_power_on;
}

// A refusal says the text is no state file, or names a line of it.
bool SaysWhy(const std::string& problem) {
    return problem == "is not a ravlo-sim state file" ||
           (problem.rfind("line ", 0) == 0 && problem.find(": ") != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    gameboy::Memory memory;
    memory.program = {{7, "UNTOUCHED"}};
    std::string problem;
    if (!gameboy::parse_state(input, memory, problem)) {
        FUZZ_CHECK(SaysWhy(problem), "a refusal that gives no reason: " + problem);
        FUZZ_CHECK(memory.program.size() == 1 && memory.program.at(7) == "UNTOUCHED" && memory.saved.empty() &&
                       !memory.run_at_power_on,
                   "a refused text changed the memory");
        return 0;
    }
    const std::string first = gameboy::state_text(memory);
    gameboy::Memory again;
    FUZZ_CHECK(gameboy::parse_state(first, again, problem), "what was printed cannot be parsed: " + problem);
    FUZZ_CHECK(Same(memory, again), "the memory changed on its way through the text");
    FUZZ_CHECK(gameboy::state_text(again) == first, "the same memory printed twice gave different text");
    return 0;
}
