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

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    return names;
}

bool SameMemory(const Memory& a, const Memory& b) {
    return a.program == b.program && a.saved == b.saved && a.run_at_power_on == b.run_at_power_on;
}

TEST(StateFile, OddTextsComeBackExactly) {
    std::string every_typed_byte;  // what a line can hold: 14 to 127
    for (int byte = 14; byte <= 127; byte++) {
        every_typed_byte.push_back(static_cast<char>(byte));
    }
    std::string every_byte;  // and what the memory could hold at all
    for (int byte = 1; byte <= 255; byte++) {
        every_byte.push_back(static_cast<char>(byte));
    }
    Memory memory;
    memory.program = {
        {0, every_typed_byte},
        {1, "  leading and trailing spaces  "},
        {2, "\\x41 is not an A, \\\\ is two backslashes"},
        {3, "ravlo-sim state 1"},
        {4, "saved 3"},
        {5, ""},
        {65535, std::string("a\0b", 3)},
    };
    memory.saved = {{10, every_byte}, {20, "PRINT \"HI\""}};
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
    EXPECT_TRUE(FilesIn(dir.path()).empty());
}

TEST(StateFile, AMissingFileIsAnError) {
    ScratchDir dir;
    Memory memory;
    memory.program = {{1, "KEPT"}};
    std::string error;
    EXPECT_FALSE(load_state(dir.file("nothing"), memory, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    EXPECT_EQ(memory.program.at(1), "KEPT");
}

struct RefusalCase {
    const char* name;
    std::string contents;
    std::string message;  // part of the error
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, LeavesFileAndMemoryAlone) {
    const RefusalCase& c = GetParam();
    ScratchDir dir;
    const std::string path = dir.file("state");
    write_file(path, c.contents);
    Memory memory;
    memory.program = {{1, "KEPT"}};
    std::string error;
    EXPECT_FALSE(load_state(path, memory, error));
    EXPECT_NE(error.find("'" + path + "'"), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(read_file(path), c.contents);
    EXPECT_EQ(memory.program, (gameboy::Program{{1, "KEPT"}}));
    EXPECT_EQ(FilesIn(dir.path()).size(), 1u);
}

const std::string Head = "ravlo-sim state 1\nrun-at-power-on no\n";

const RefusalCase RefusalCases[] = {
    {"Empty", "", "is not a ravlo-sim state file"},
    {"SomeOtherText", "10 PRINT \"HI\"\n", "is not a ravlo-sim state file"},
    {"ANewerVersion", "ravlo-sim state 2\nrun-at-power-on no\nprogram 0\nsaved 0\n",
     "is not a ravlo-sim state file"},
    {"MagicWithoutNewline", "ravlo-sim state 1", "is not a ravlo-sim state file"},
    {"CarriageReturnLineEnds", "ravlo-sim state 1\r\nrun-at-power-on no\r\n", "is not a ravlo-sim state file"},
    {"NoMark", "ravlo-sim state 1\nprogram 0\nsaved 0\n", "line 2: expected \"run-at-power-on"},
    {"BadMark", "ravlo-sim state 1\nrun-at-power-on maybe\nprogram 0\nsaved 0\n", "line 2"},
    {"NoProgram", Head, "expected \"program\" and its number of lines, found the end"},
    {"BadCount", Head + "program two\nsaved 0\n", "line 3: expected \"program\""},
    {"TooFewLines", Head + "program 2\n10 A\n", "ends inside the program"},
    {"TooManyLines", Head + "program 1\n10 A\n20 B\nsaved 0\n", "line 5: expected \"saved\""},
    {"NoSaved", Head + "program 0\n", "expected \"saved\""},
    {"TrailingText", Head + "program 0\nsaved 0\nmore\n", "line 5: unexpected text"},
    {"NoFinalNewline", Head + "program 0\nsaved 0", "expected \"saved\""},
    {"NumberTooHigh", Head + "program 1\n65536 A\nsaved 0\n", "line 4: expected a line number"},
    {"NoSpaceAfterNumber", Head + "program 1\n10\nsaved 0\n", "line 4: expected a line number"},
    {"SignedNumber", Head + "program 1\n+10 A\nsaved 0\n", "line 4: expected a line number"},
    {"Duplicate", Head + "program 2\n10 A\n10 B\nsaved 0\n", "line 5: line 10 out of order"},
    {"Descending", Head + "program 0\nsaved 2\n20 A\n10 B\n", "line 6: line 10 out of order"},
    {"UnknownEscape", Head + "program 1\n10 A\\n\nsaved 0\n", "text of line 10 has a bad escape"},
    {"ShortEscape", Head + "program 1\n10 A\\x4\nsaved 0\n", "bad escape"},
    {"LowerCaseHex", Head + "program 1\n10 \\x5c\nsaved 0\n", "bad escape"},
    {"RawControlByte", Head + "program 1\n10 A\tB\nsaved 0\n", "a byte that should have been escaped"},
    {"RawHighByte", Head + "program 1\n10 A\xe9\nsaved 0\n", "a byte that should have been escaped"},
};

INSTANTIATE_TEST_SUITE_P(Malformed, Refusal, ::testing::ValuesIn(RefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gameboy_test
