// Nothing a program does crashes or hangs the interpreter: programs made of
// random pieces of BASIC (and random bytes) always end in an answer, an
// INPUT or the bound their host sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "basic_run.h"

namespace basic_test {
namespace {

const char* const Pieces[] = {
    "PRINT", "?", "A", "B$", "C(", "D$(", "I", "=", "+", "-", "*", "/", "^", "(", ")", ",", ";", ":",
    "\"X\"", "\"", "1", "0", "-1", "1E38", ".5", "255", "32768", "GOTO", "GOSUB", "RETURN", "10", "20",
    "30", "FOR", "TO", "STEP", "NEXT", "IF", "THEN", "ELSE", "ON", "DIM", "READ", "DATA", "RESTORE",
    "DEF", "FN", "FNA(", "INPUT", "END", "STOP", "REM", "RANDOMIZE", "CLEAR", "CLS", "RUN", "AND", "OR",
    "NOT", "<", ">", "<=", "<>", "TAB(", "SPC(", "LEFT$(", "MID$(", "RIGHT$(", "CHR$(", "ASC(", "LEN(",
    "STR$(", "VAL(", "INT(", "RND(", "SQR(", "LOG(", "EXP(", "SIN(", "A%", " ",
};

std::string RandomLine(std::mt19937& random) {
    std::string line;
    const int pieces = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < pieces; i++) {
        line += Pieces[random() % (sizeof Pieces / sizeof Pieces[0])];
    }
    return line;
}

TEST(Robustness, RandomProgramsAlwaysEnd) {
    std::mt19937 random(20261222);
    int ended = 0;
    for (int n = 0; n < 3000; n++) {
        std::string program;
        for (const char* number : {"10 ", "20 ", "30 "}) {
            program += number + RandomLine(random) + "\n";
        }
        if (n % 10 == 0) {
            // Now and then bytes no keyboard gives.
            program += "40 ";
            for (int i = 0; i < 20; i++) {
                program.push_back(static_cast<char>(14 + random() % 114));
            }
            program += "\n";
        }
        const RunResult r = RunProgram(program, {"1", "X", "2,3"}, 100000);
        const bool answered = r.output.size() >= 3 && r.output.compare(r.output.size() - 3, 3, "Ok\r") == 0;
        ASSERT_TRUE(answered || r.waiting || r.statements >= 100000) << program;
        ended += answered ? 1 : 0;
    }
    // Most of them are errors, answered at once.
    EXPECT_GT(ended, 2000);
}

// A state file may hold any byte in a line, and lines longer than a key
// line: the program still runs to an answer.
TEST(Robustness, AnyByteInAStoredLine) {
    gameboy::Memory memory;
    std::string every;
    for (int b = 0; b < 256; b++) {
        every.push_back(static_cast<char>(b));
    }
    memory.program[10] = "PRINT \"" + every + "\"";
    memory.program[20] = every + every;
    memory.program[30] = "DATA " + every;
    memory.program[40] = "REM " + every;
    CollectedOutput output;
    gameboy::Interpreter interpreter(memory, output);
    Type(interpreter, "run\r");
    for (int i = 0; i < 1000 && interpreter.running(); i++) {
        interpreter.run_slice(gameboy::Interpreter::SliceStatements, SIZE_MAX);
    }
    EXPECT_FALSE(interpreter.busy());
    // The quote inside the string ends it: what follows is no statement.
    EXPECT_NE(output.bytes.find("?SYNTAX ERROR IN 10\rOk\r"), std::string::npos);
    // Nothing the link would take for an acknowledgement or lost framing.
    for (const char c : output.bytes) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte > 1 && byte < 0x80) << static_cast<int>(byte);
    }
}

}  // namespace
}  // namespace basic_test
