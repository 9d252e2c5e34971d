#include "basic_run.h"

namespace basic_test {

void Type(gameboy::Interpreter& interpreter, const std::string& keys) {
    for (const char key : keys) {
        interpreter.key(static_cast<uint8_t>(key));
    }
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& inputs,
                     uint64_t max_statements) {
    CollectedOutput output;
    gameboy::Interpreter interpreter(gameboy::Memory{}, output);
    std::string typed;
    for (const char c : program) {
        typed.push_back(c == '\n' ? '\r' : c);
    }
    if (!typed.empty() && typed.back() != '\r') {
        typed.push_back('\r');
    }
    Type(interpreter, typed);
    const size_t start = output.bytes.size() + 4;  // after the echo of "run" and Return
    const uint64_t first = interpreter.statements();
    Type(interpreter, "run\r");
    size_t next_input = 0;
    RunResult result;
    while (interpreter.busy() && interpreter.statements() - first < max_statements) {
        if (interpreter.running()) {
            interpreter.run_slice(gameboy::Interpreter::SliceStatements, SIZE_MAX);
        } else if (next_input < inputs.size()) {
            Type(interpreter, inputs[next_input++] + "\r");
        } else {
            result.waiting = true;
            break;
        }
    }
    result.output = output.bytes.substr(start);
    result.statements = interpreter.statements() - first;
    return result;
}

}  // namespace basic_test
