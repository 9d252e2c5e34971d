// The state file: what goes in comes back exactly, and a file that is not
// one is refused, untouched.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "gameboy/state_file.h"

namespace gameboy_test {
namespace {

using gameboy::load_state;
using gameboy::Memory;
using gameboy::save_state;

// Lists every entry name but the folder's own two dot entries. A folder that cannot be opened
// gives an empty list, just as an empty one does. The names come in the order readdir gives them,
// which is unspecified, so a test that expects two or more names must sort them before comparing.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        // The name is copied at once because the next readdir may overwrite the entry it points
        // into.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    return names;
}

// Compares field by field, so a field added to Memory must be added here too, or the round trip
// would not notice its loss.
bool SameMemory(const Memory& a, const Memory& b) {
    return a.program == b.program && a.saved == b.saved && a.run_at_power_on == b.run_at_power_on;
}

TEST(StateFile, OddTextsComeBackExactly) {
    std::string every_typed_byte;  // what a line can hold: 14 to 127
    // The counter is an int: where char is signed, 127 is its highest value and the condition
    // could never turn false. The loop gives 114 bytes, which with the one digit of line number 0
    // stay well under the editor's 255 characters.
    for (int byte = 14; byte <= 127; byte++) {
        every_typed_byte.push_back(static_cast<char>(byte));
    }
    Memory memory;
    // Some texts imitate the format itself: a header, a section start, a backslash followed by
    // x41. They come back intact only if the reader goes by the section's count of lines and the
    // writer escapes each backslash. The numbers 0 and 65535 are the ends of the range.
    memory.program = {
        {0, every_typed_byte},
        {1, "trailing spaces  "},
        {2, "\\x41 is not an A, \\\\ is two backslashes"},
        {3, "ravlo-sim state 1"},
        {4, "saved 3"},
        {5, "5 a digit after the space"},
        {65535, std::string(250, '~')},  // "65535" and 250 characters: the editor's whole line
    };
    // Bytes 127, 14 and 31 are control characters the editor can store, so they have to travel as
    // escapes. The different line numbers show up any mix-up of the saved program with the current
    // one.
    memory.saved = {{10, std::string("\x7f\x0e\x1f", 3)}, {20, "PRINT \"HI\""}};
    // A fresh Memory has this off, so only a mark really written and read back makes the two
    // equal.
    memory.run_at_power_on = true;

    ScratchDir dir;
    const std::string path = dir.file("gameboy.state");
    std::string error;
    ASSERT_TRUE(save_state(path, memory, error)) << error;
    Memory loaded;
    ASSERT_TRUE(load_state(path, loaded, error)) << error;
    EXPECT_TRUE(SameMemory(loaded, memory));
    // Only the state file is left beside it.
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"gameboy.state"});
}

TEST(StateFile, IsReadableText) {
    Memory memory;
    memory.program = {{10, "PRINT \"HI\""}, {20, "GOTO 10"}};
    memory.saved = {{5, "A\\B\x7f"}};
    ScratchDir dir;
    const std::string path = dir.file("state");
    std::string error;
    ASSERT_TRUE(save_state(path, memory, error)) << error;
    // Pins the format byte for byte, so any change to the layout shows here. The backslash becomes
    // \x5C and the B after it stays plain, giving \x5CB: a reader must take exactly two hex
    // digits, or it would swallow the B.
    EXPECT_EQ(read_file(path),
              "ravlo-sim state 1\n"
              "run-at-power-on no\n"
              "program 2\n"
              "10 PRINT \"HI\"\n"
              "20 GOTO 10\n"
              "saved 1\n"
              "5 A\\x5CB\\x7F\n");
}

TEST(StateFile, SavingReplacesTheOldFile) {
    ScratchDir dir;
    const std::string path = dir.file("state");
    write_file(path, "something else entirely\n");
    Memory memory;
    memory.program = {{1, "ONE"}};
    std::string error;
    ASSERT_TRUE(save_state(path, memory, error)) << error;
    memory.program = {{2, "TWO"}};
    ASSERT_TRUE(save_state(path, memory, error)) << error;
    Memory loaded;
    ASSERT_TRUE(load_state(path, loaded, error)) << error;
    EXPECT_EQ(loaded.program, memory.program);
    EXPECT_EQ(FilesIn(dir.path()).size(), 1u);
}

TEST(StateFile, SavingWhereNoFileCanBeMadeFailsWithTheReason) {
    ScratchDir dir;
    std::string error;
    EXPECT_FALSE(save_state(dir.file("missing/state"), Memory{}, error));
    EXPECT_NE(error.find("missing/state"), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    // The failed save must leave nothing behind, neither the absent folder nor a partly written
    // file.
    EXPECT_TRUE(FilesIn(dir.path()).empty());
}

TEST(StateFile, AMissingFileIsAnError) {
    ScratchDir dir;
    Memory memory;
    // The line put in beforehand shows that a failed load leaves the caller's memory as it was. If
    // the load had dropped the line, at(1) would throw and fail the test too.
    memory.program = {{1, "KEPT"}};
    std::string error;
    EXPECT_FALSE(load_state(dir.file("nothing"), memory, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    EXPECT_EQ(memory.program.at(1), "KEPT");
}

// One malformed file and the complaint it must bring. The name becomes part of the test's name, so
// it has to be unique and made of letters, digits and underscores.
struct RefusalCase {
    const char* name;
    std::string contents;
    int line;             // the file's line the error names; 0 for none
    std::string message;  // what the error says of it
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, NamesTheLineAndLeavesFileAndMemoryAlone) {
    const RefusalCase& c = GetParam();
    ScratchDir dir;
    const std::string path = dir.file("state");
    write_file(path, c.contents);
    Memory memory;
    memory.program = {{1, "KEPT"}};
    std::string error;
    EXPECT_FALSE(load_state(path, memory, error));
    const std::string where = c.line > 0 ? " line " + std::to_string(c.line) + ": " : " ";
    EXPECT_NE(error.find("'" + path + "'" + where + c.message), std::string::npos) << error;
    // Errors call the two sections "the program" and "the saved program"; a name built by adding
    // "program" to the section's keyword would double the word for the first.
    EXPECT_EQ(error.find("program program"), std::string::npos) << error;
    EXPECT_EQ(read_file(path), c.contents);
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(memory.program, (gameboy::Program{{1, "KEPT"}}));
    EXPECT_EQ(FilesIn(dir.path()).size(), 1u);
}

const std::string Head = "ravlo-sim state 1\nrun-at-power-on no\n";
const std::string NotState = "is not a ravlo-sim state file";
const std::string AtEnd = ", found the end of the file";
// This comes before complaints about the line's contents: "more" after the saved program is
// unexpected text with a newline, but gets this message without one. An incomplete first line is
// still reported as no state file.
const std::string NoNewline = "the line has no newline at the end of the file";
std::string Never(const char* line, const char* hex) {
    return std::string("the text of line ") + line + " has the byte " + hex + "h, which the line editor never stores";
}
// The number's digits count with the text: 65535 takes 5, leaving 250, so 251 is refused. A text
// that starts with a digit also counts the space before it: 7, the space and 254 characters make
// 256, one too many.
const std::string Longer = "is longer than the 255 characters the line editor takes with its number";

const RefusalCase RefusalCases[] = {
    {"Empty", "", 0, NotState},
    {"SomeOtherText", "10 PRINT \"HI\"\n", 0, NotState},
    {"ANewerVersion", "ravlo-sim state 2\nrun-at-power-on no\nprogram 0\nsaved 0\n", 0, NotState},
    {"MagicWithoutNewline", "ravlo-sim state 1", 0, NotState},
    {"CarriageReturnLineEnds", "ravlo-sim state 1\r\nrun-at-power-on no\r\n", 0, NotState},
    {"NoMark", "ravlo-sim state 1\nprogram 0\nsaved 0\n", 2, "expected \"run-at-power-on"},
    {"EndsAfterMagic", "ravlo-sim state 1\n", 2,
     "expected \"run-at-power-on yes\" or \"run-at-power-on no\"" + AtEnd},
    {"BadMark", "ravlo-sim state 1\nrun-at-power-on maybe\nprogram 0\nsaved 0\n", 2, "expected \"run-at-power-on"},
    {"NoProgram", Head, 3, "expected \"program\" and its number of lines" + AtEnd},
    {"BadCount", Head + "program two\nsaved 0\n", 3, "expected \"program\" and its number of lines"},
    {"TooFewLines", Head + "program 2\n10 A\n", 5, "expected line 2 of 2 of the program" + AtEnd},
    {"TooFewSavedLines", Head + "program 0\nsaved 1\n", 5, "expected line 1 of 1 of the saved program" + AtEnd},
    {"TooManyLines", Head + "program 1\n10 A\n20 B\nsaved 0\n", 5, "expected \"saved\""},
    {"NoSaved", Head + "program 0\n", 4, "expected \"saved\" and its number of lines" + AtEnd},
    {"TrailingText", Head + "program 0\nsaved 0\nmore\n", 5, "unexpected text after the saved program"},
    {"TrailingTextWithoutNewline", Head + "program 0\nsaved 0\nmore", 5, NoNewline},
    {"NoFinalNewline", Head + "program 0\nsaved 0", 4, NoNewline},
    {"LastLineWithoutNewline", Head + "program 1\n10 A", 4, NoNewline},
    {"NumberTooHigh", Head + "program 1\n65536 A\nsaved 0\n", 4, "expected a line number"},
    {"NoSpaceAfterNumber", Head + "program 1\n10\nsaved 0\n", 4, "expected a line number"},
    {"SignedNumber", Head + "program 1\n+10 A\nsaved 0\n", 4, "expected a line number"},
    {"Duplicate", Head + "program 2\n10 A\n10 B\nsaved 0\n", 5, "line 10 out of order"},
    {"Descending", Head + "program 0\nsaved 2\n20 A\n10 B\n", 6, "line 10 out of order"},
    {"UnknownEscape", Head + "program 1\n10 A\\n\nsaved 0\n", 4, "the text of line 10 has a bad escape"},
    {"ShortEscape", Head + "program 1\n10 A\\x4\nsaved 0\n", 4, "the text of line 10 has a bad escape"},
    {"LowerCaseHex", Head + "program 1\n10 \\x5c\nsaved 0\n", 4, "the text of line 10 has a bad escape"},
    {"RawControlByte", Head + "program 1\n10 A\tB\nsaved 0\n", 4,
     "the text of line 10 has a byte that should have been escaped"},
    {"RawHighByte", Head + "program 1\n10 A\xe9\nsaved 0\n", 4,
     "the text of line 10 has a byte that should have been escaped"},
    // What the line editor never stores: Return and what comes before it,
    // and the bytes above 127.
    {"Return", Head + "program 2\n5 A\n10 A\\x0DB\nsaved 0\n", 5, Never("10", "0D")},
    {"Nul", Head + "program 1\n10 \\x00\nsaved 0\n", 4, Never("10", "00")},
    {"Backspace", Head + "program 1\n10 A\\x08\nsaved 0\n", 4, Never("10", "08")},
    {"Tab", Head + "program 1\n10 A\\x09B\nsaved 0\n", 4, Never("10", "09")},
    {"Byte80h", Head + "program 0\nsaved 2\n7 A\n8 \\x80\n", 6, Never("8", "80")},
    {"ByteFFh", Head + "program 1\n65535 A\\xFF\nsaved 0\n", 4, Never("65535", "FF")},
    // What the interpreter never keeps: an empty text deletes the line, the
    // spaces after the number are skipped, and the editor takes 255
    // characters a line.
    {"EmptyText", Head + "program 1\n10 \nsaved 0\n", 4, "the text of line 10 is empty"},
    {"LeadingSpace", Head + "program 1\n10  A\nsaved 0\n", 4, "the text of line 10 starts with a space"},
    {"TooLong", Head + "program 1\n1 " + std::string(255, 'A') + "\nsaved 0\n", 4, "the text of line 1 " + Longer},
    {"TooLongWithItsNumber", Head + "program 1\n65535 " + std::string(251, 'A') + "\nsaved 0\n", 4,
     "the text of line 65535 " + Longer},
    {"TooLongWithTheSpaceBeforeADigit", Head + "program 1\n7 5" + std::string(253, 'A') + "\nsaved 0\n", 4,
     "the text of line 7 " + Longer},
};

INSTANTIATE_TEST_SUITE_P(Malformed, Refusal, ::testing::ValuesIn(RefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gameboy_test
