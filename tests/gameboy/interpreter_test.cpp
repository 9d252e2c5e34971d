// The interpreter's editing rules and commands, key by key, with its output
// collected as the link would send it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "gameboy/output_sink.h"

// Inside the virtual GameBoy:
#include "interpreter.h"

namespace gameboy_test {
namespace {

using gameboy::Interpreter;
using gameboy::Memory;
using gameboy::Program;

// Collects output in memory so a test can compare the exact byte stream. The using declaration
// keeps the base's put overloads callable here, since declaring the override would otherwise hide
// them.
class CollectedOutput final : public gameboy::OutputSink {
public:
    using OutputSink::put;
    void put(uint8_t byte) override { bytes.push_back(static_cast<char>(byte)); }
    std::string bytes;
};

// Feeds the keys in one at a time, with no link or acknowledgement in between. The cast hands each
// char over as an unsigned byte, so a value above 0x7F is not passed on as negative.
void Type(Interpreter& interpreter, const std::string& keys) {
    for (const char key : keys) {
        interpreter.key(static_cast<uint8_t>(key));
    }
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits or underscores.
struct EditingCase {
    const char* name;
    std::string keys;
    Program program;     // what is stored afterwards
    std::string output;  // echo and answers
};

class Editing : public ::testing::TestWithParam<EditingCase> {};

// Starts from empty memory and compares the whole program, so a line stored by mistake fails as
// surely as a missing one.
TEST_P(Editing, StoresWhatTheLinesSay) {
    const EditingCase& c = GetParam();
    CollectedOutput output;
    Interpreter interpreter(Memory{}, output);
    Type(interpreter, c.keys);
    EXPECT_EQ(interpreter.memory().program, c.program);
    EXPECT_EQ(output.bytes, c.output);
}

// Storing or deleting a line answers nothing beyond its echo; "Ok" follows only when the line is
// taken as a command. A backspace that removes a character echoes as back, space, back, which
// blanks it on a screen: "10 AB\bC" gives "10 AB\b \bC".
const EditingCase EditingCases[] = {
    {"NumberSpaceText", "10 PRINT\r", {{10, "PRINT"}}, "10 PRINT\r"},
    {"SpacesAfterTheNumberGoTrailingOnesStay", "10    X  \r", {{10, "X  "}}, "10    X  \r"},
    {"NoSpaceAfterTheNumber", "10X\r", {{10, "X"}}, "10X\r"},
    {"SpacesInsideTheTextStay", "10 A  B\r", {{10, "A  B"}}, "10 A  B\r"},
    {"TheSameNumberReplaces", "10 A\r10 B\r", {{10, "B"}}, "10 A\r10 B\r"},
    {"ABareNumberDeletes", "10 A\r20 B\r10\r", {{20, "B"}}, "10 A\r20 B\r10\r"},
    {"ANumberWithSpacesOnlyDeletes", "10 A\r10   \r", {}, "10 A\r10   \r"},
    {"DeletingAMissingLineIsQuiet", "30\r", {}, "30\r"},
    {"LineZero", "0 Z\r", {{0, "Z"}}, "0 Z\r"},
    {"LeadingZeros", "007 Z\r", {{7, "Z"}}, "007 Z\r"},
    {"HighestNumber", "65535 Z\r", {{65535, "Z"}}, "65535 Z\r"},
    {"ANumberAboveTheHighestIsACommand", "65536 Z\r", {}, "65536 Z\r?SYNTAX ERROR\rOk\r"},
    {"SpacesBeforeTheNumberAreSkipped", "  10 A\r", {{10, "A"}}, "  10 A\r"},
    {"BackspaceTakesTheLastCharacter", "10 AB\bC\r", {{10, "AC"}}, "10 AB\b \bC\r"},
    {"BackspaceOnAnEmptyLineDoesNothing", "\b\b10 A\r", {{10, "A"}}, "10 A\r"},
    {"BackspaceIntoTheNumber", "1\b20 A\r", {{20, "A"}}, "1\b \b20 A\r"},
    {"BackspaceToEmptyAndOnward", "10\b\b\b7 Q\r", {{7, "Q"}}, "10\b \b\b \b7 Q\r"},
    {"OddBytesAreText", "5 \x0e\x1f~\x7f\r", {{5, "\x0e\x1f~\x7f"}}, "5 \x0e\x1f~\x7f\r"},
    {"LinesKeepTheirNumbersOrder", "20 B\r10 A\r15 C\r", {{10, "A"}, {15, "C"}, {20, "B"}},
     "20 B\r10 A\r15 C\r"},
};

INSTANTIATE_TEST_SUITE_P(Lines, Editing, ::testing::ValuesIn(EditingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The limit counts the line number and its space too: of the 302 keys typed, 255 are kept and 47
// dropped.
TEST(Editing, ALineHoldsTwoHundredFiftyFiveCharactersAndDropsTheRestUnechoed) {
    CollectedOutput output;
    Interpreter interpreter(Memory{}, output);
    const std::string text(300, 'x');
    Type(interpreter, "1 " + text);
    const std::string kept = "1 " + std::string(253, 'x');
    EXPECT_EQ(output.bytes, kept);
    // A backspace makes room for one more.
    Type(interpreter, "\byz\r");
    // The backspace leaves 254 characters, y fills the last place and z is dropped. Return still
    // ends the full line.
    EXPECT_EQ(interpreter.memory().program.at(1), std::string(252, 'x') + "y");
    EXPECT_EQ(output.bytes, kept + "\b \by\r");
}

TEST(Editing, ALineWorthOfBackspacesEmptiesAFullLineAndTheRestDoNothing) {
    // What the PC relies on to rub out a line it left half typed: as many
    // backspaces as a line holds empty it whatever it held, and those
    // beyond the line's start echo nothing.
    for (const size_t typed : {size_t{0}, size_t{3}, size_t{300}}) {
        CollectedOutput output;
        Interpreter interpreter(Memory{}, output);
        Type(interpreter, "7 " + std::string(typed, 'x'));
        // The 2 is for "7 ": the three rounds hold 2, 5 and 255 characters.
        const size_t held = std::min(typed + 2, size_t{255});
        // Forgets the echo of the typing, so that what follows is compared with the rubbing out
        // alone.
        output.bytes.clear();
        Type(interpreter, std::string(255, '\b'));
        std::string rubbed;
        for (size_t i = 0; i < held; i++) rubbed += "\b \b";
        EXPECT_EQ(output.bytes, rubbed) << typed;
        Type(interpreter, "list\r");
        EXPECT_TRUE(interpreter.memory().program.empty()) << typed;
        EXPECT_EQ(output.bytes, rubbed + "list\rOk\r") << typed;
    }
}

struct CommandCase {
    const char* name;
    std::string keys;
    std::string output;
};

class Commands : public ::testing::TestWithParam<CommandCase> {};

// The rows share a program given out of numeric order, while the listings expect it in ascending
// order. Only key() drives the interpreter here, so "run" has to finish within the Return that
// starts it.
TEST_P(Commands, AnswerAfterTheirOutput) {
    const CommandCase& c = GetParam();
    Memory memory;
    memory.program = {{20, "IF N<1 THEN N=1:GOTO 10"}, {10, "PRINT \"HI\""}, {65535, "END"}};
    CollectedOutput output;
    Interpreter interpreter(memory, output);
    Type(interpreter, c.keys);
    EXPECT_EQ(output.bytes, c.output);
}

// A command is matched as a whole line, ignoring case and the spaces around it, so "list 10" and
// "lis t" are syntax errors. An empty line is no error and answers "Ok".
const CommandCase CommandCases[] = {
    {"List", "list\r", "list\r10 PRINT \"HI\"\r20 IF N<1 THEN N=1:GOTO 10\r65535 END\rOk\r"},
    {"ListInCapitals", "LIST\r", "LIST\r10 PRINT \"HI\"\r20 IF N<1 THEN N=1:GOTO 10\r65535 END\rOk\r"},
    {"ListInMixedCaseWithSpaces", "  LiSt   \r", "  LiSt   \r10 PRINT \"HI\"\r20 IF N<1 THEN N=1:GOTO 10\r65535 END\rOk\r"},
    {"NewThenList", "new\rlist\r", "new\rOk\rlist\rOk\r"},
    {"RunRunsTheProgramFromItsFirstLine", "run\r", "run\rHI\rHI\rOk\r"},
    {"EmptyLine", "\r", "\rOk\r"},
    {"SpacesOnly", "   \r", "   \rOk\r"},
    {"Unknown", "foo\r", "foo\r?SYNTAX ERROR\rOk\r"},
    {"ASpaceInsideACommand", "lis t\r", "lis t\r?SYNTAX ERROR\rOk\r"},
    {"ACommandWithMore", "list 10\r", "list 10\r?SYNTAX ERROR\rOk\r"},
};

INSTANTIATE_TEST_SUITE_P(Direct, Commands, ::testing::ValuesIn(CommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Commands, SaveAutoAndNewChangeTheMemory) {
    CollectedOutput output;
    Interpreter interpreter(Memory{}, output);
    Type(interpreter, "10 A\r20 B\rsave\r");
    // The parentheses around the Program keep the macro from splitting its braces at the commas.
    EXPECT_EQ(interpreter.memory().saved, (Program{{10, "A"}, {20, "B"}}));
    // Saving alone does not mark the program to run at power-on; only "auto" below does.
    EXPECT_FALSE(interpreter.memory().run_at_power_on);
    Type(interpreter, "new\r30 C\r");
    // The saved program is a copy: editing the program leaves it alone.
    EXPECT_EQ(interpreter.memory().program, (Program{{30, "C"}}));
    // Neither "new" nor the line typed after it reaches the saved copy.
    EXPECT_EQ(interpreter.memory().saved, (Program{{10, "A"}, {20, "B"}}));
    Type(interpreter, "Auto\r");
    EXPECT_TRUE(interpreter.memory().run_at_power_on);
    EXPECT_EQ(output.bytes, "10 A\r20 B\rsave\rOk\rnew\rOk\r30 C\rAuto\rOk\r");
}

// The old program is replaced rather than merged with the saved one, and loading prints nothing.
TEST(PowerOn, LoadsTheSavedProgramWhenMarked) {
    Memory memory;
    memory.program = {{1, "OLD"}};
    memory.saved = {{10, "SAVED"}};
    memory.run_at_power_on = true;
    CollectedOutput output;
    Interpreter interpreter(memory, output);
    interpreter.power_on();
    EXPECT_EQ(interpreter.memory().program, memory.saved);
    // The mark outlives the power-on, so loading does not use it up.
    EXPECT_TRUE(interpreter.memory().run_at_power_on);
    EXPECT_EQ(output.bytes, "");
}

// The mark keeps its default here, so the saved program is ignored although there is one.
TEST(PowerOn, KeepsTheProgramWhenNotMarked) {
    Memory memory;
    memory.program = {{1, "OLD"}};
    memory.saved = {{10, "SAVED"}};
    CollectedOutput output;
    Interpreter interpreter(memory, output);
    interpreter.power_on();
    EXPECT_EQ(interpreter.memory().program, (Program{{1, "OLD"}}));
}

}  // namespace
}  // namespace gameboy_test
