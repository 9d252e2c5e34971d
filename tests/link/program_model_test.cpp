// Which lines of a download the model of the GameBoy's program takes as
// running the program: from such a line on, what is typed goes to the
// program, and is no program line.
#include <gtest/gtest.h>

#include <string>

#include "actions/mend.h"

namespace {

// Each case begins afresh, as each download does.
bool Runs(const std::string& typed) {
    ModelStart(true);
    for (const char c : typed) {
        ModelKey(static_cast<uint8_t>(c));
    }
    return ModelRan();
}

TEST(ProgramModel, ACommandLineThatRunsTheProgram) {
    for (const char* line : {"run\r", "RUN\r", "  Run 100\r", "run100\r", "goto 10\r", "GOTO10\r", "go to 10\r",
                             "GoSub 500\r"}) {
        EXPECT_TRUE(Runs(line)) << line;
    }
}

TEST(ProgramModel, LinesThatDoNotRunIt) {
    // A program line, whatever it holds; a command that is not one of them;
    // a line not yet entered; "go" alone.
    for (const char* line : {"10 RUN\r", "20 GOTO 10\r", "PRINT \"RUN\"\r", "rem run\r", "new\r", "list\r", "run",
                             "go\r", "gob\r", "\r"}) {
        EXPECT_FALSE(Runs(line)) << line;
    }
}

}  // namespace
