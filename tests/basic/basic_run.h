// Runs BASIC programs on the interpreter the way the device does: the
// program typed in line by line, "run", then slices until it ends or waits
// for INPUT, which gets the next of the given lines typed key by key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gameboy/output_sink.h"

// Inside the virtual GameBoy:
#include "interpreter.h"

namespace basic_test {

class CollectedOutput final : public gameboy::OutputSink {
public:
    using OutputSink::put;
    void put(uint8_t byte) override { bytes.push_back(static_cast<char>(byte)); }
    std::string bytes;
};

struct RunResult {
    std::string output;   // from the first byte after "run" and its Return
    bool waiting = false;  // it stopped at an INPUT with no line left to give
    uint64_t statements = 0;
};

// program: lines separated by '\n'. inputs: one typed line each (Return
// added). Runs at most max_statements.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& inputs = {},
                     uint64_t max_statements = 10000000);

// Types keys into an interpreter.
void Type(gameboy::Interpreter& interpreter, const std::string& keys);

}  // namespace basic_test
