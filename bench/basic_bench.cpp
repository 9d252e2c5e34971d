// The BASIC interpreter's speed: statements a second for a numeric, a
// string and a GOSUB loop (target: at least 5 million simple statements a
// second), and the device time each corpus listing needs to reach its
// first INPUT (target: under 50 ms; RAVLO_CORPUS_DIR names the listings).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gameboy/output_sink.h"

// Inside the virtual GameBoy:
#include "interpreter.h"

namespace {

class Discard final : public gameboy::OutputSink {
public:
    using OutputSink::put;
    void put(uint8_t) override { bytes++; }
    size_t bytes = 0;
};

void Type(gameboy::Interpreter& interpreter, const std::string& text) {
    int previous = -1;
    for (const char c : text) {
        const int byte = static_cast<unsigned char>(c);
        if (byte == '\n' && previous != '\r') {
            interpreter.key('\r');
        } else if (byte >= 13 && byte <= 127) {
            interpreter.key(static_cast<uint8_t>(byte));
        }
        previous = byte;
    }
}

// Runs until the program ends or waits for INPUT; the statements it ran.
uint64_t RunToInput(gameboy::Interpreter& interpreter, uint64_t limit) {
    const uint64_t first = interpreter.statements();
    Type(interpreter, "run\r");
    while (interpreter.running() && interpreter.statements() - first < limit) {
        interpreter.run_slice(gameboy::Interpreter::SliceStatements, SIZE_MAX);
    }
    return interpreter.statements() - first;
}

void Loop(benchmark::State& state, const char* program) {
    Discard output;
    gameboy::Interpreter interpreter(gameboy::Memory{}, output);
    Type(interpreter, program);
    uint64_t statements = 0;
    for (auto _ : state) {
        statements += RunToInput(interpreter, UINT64_MAX);
    }
    state.counters["statements/s"] =
        benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kIsRate);
}

void BM_NumericLoop(benchmark::State& state) {
    Loop(state, "10 FOR I=1 TO 100000\n20 A=A+I*2:B=A/3-I\n30 NEXT I\n");
}
BENCHMARK(BM_NumericLoop)->Unit(benchmark::kMillisecond);

void BM_StringLoop(benchmark::State& state) {
    Loop(state, "10 FOR I=1 TO 100000\n20 A$=LEFT$(\"HELLO\"+STR$(I),8):L=LEN(A$)\n30 NEXT I\n");
}
BENCHMARK(BM_StringLoop)->Unit(benchmark::kMillisecond);

void BM_GosubLoop(benchmark::State& state) {
    Loop(state, "10 FOR I=1 TO 100000:GOSUB 100:NEXT I:END\n100 A=A+1:RETURN\n");
}
BENCHMARK(BM_GosubLoop)->Unit(benchmark::kMillisecond);

// One listing, typed in, run to its first INPUT or its end (at most 5
// million statements: two listings print for ever).
void BM_CorpusToFirstInput(benchmark::State& state, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Discard output;
    gameboy::Interpreter interpreter(gameboy::Memory{}, output);
    Type(interpreter, "new\r" + text.str());
    uint64_t statements = 0;
    for (auto _ : state) {
        statements = RunToInput(interpreter, 5000000);
        // The break key ends a program stopped at its INPUT or its limit.
        interpreter.break_key();
    }
    state.counters["statements"] = static_cast<double>(statements);
}

const bool CorpusRegistered = [] {
    const char* folder = getenv("RAVLO_CORPUS_DIR");
    if (folder == nullptr || *folder == '\0') {
        return false;
    }
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".bas") paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        benchmark::RegisterBenchmark(("BM_CorpusToFirstInput/" + std::filesystem::path(path).stem().string()).c_str(),
                                     BM_CorpusToFirstInput, path)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
