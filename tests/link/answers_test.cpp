// What the device answers during a download, against a scripted device that
// echoes every character and answers some lines: listed on standard error
// by the file's line or the command, while standard output and the bytes on
// the wire stay as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "actions/actions.h"
#include "link/lock.h"
#include "recording_platform.h"

namespace {

const std::string Messages = "Press ESC to exit.\nTrying to contact GameBoy....\nDownloading file...\n";

// The device's side, written from what the interpreter does: each typed
// character comes back as its echo (a backspace as the three codes that rub
// a character out), a line end's answer follows its echo, some idle
// exchanges may pass, and then the acknowledgement. (A download never
// types a control code below 13.)
std::vector<uint8_t> Script(const std::string& typed, const std::vector<std::string>& answers, bool run) {
    std::vector<uint8_t> bytes(5, 0x80);
    bytes.push_back(0x01);  // the answer to the attention
    bytes.push_back(0x01);  // ready
    size_t line = 0;
    for (size_t i = 0; i < typed.size(); i++) {
        const char c = typed[i];
        if (run && i + 1 == typed.size()) {
            bytes.push_back(0x80);  // the last CR of run is not waited for
            break;
        }
        bytes.push_back(static_cast<uint8_t>(c));
        if (c == '\r') {
            const std::string& answer = line < answers.size() ? answers[line] : "";
            bytes.insert(bytes.end(), answer.begin(), answer.end());
            line++;
        }
        if (i % 3 == 0) bytes.push_back(0x80);
        bytes.push_back(0x01);
    }
    return bytes;
}

struct AnswerCase {
    const char* name;
    std::string flags;                 // any of n, s, a, r
    std::string file;
    std::vector<std::string> answers;  // one for each line end typed, in order
    std::string listed;                // on standard error
};

const AnswerCase AnswerCases[] = {
    {"ABadLineAndATooLargeNumber", "", "10 PRINT\r\nHELLO\r\n70000 X\r\n20 END\r\n",
     {"", "?SYNTAX ERROR\rOk\r", "?SYNTAX ERROR\rOk\r", ""},
     "line 2: ?SYNTAX ERROR\nline 3: ?SYNTAX ERROR\n"},
    {"LinuxLineEnds", "", "HELLO\n\n10 A\nBYE\n", {"?SYNTAX ERROR\rOk\r", "Ok\r", "", "?SYNTAX ERROR\rOk\r"},
     "line 1: ?SYNTAX ERROR\nline 4: ?SYNTAX ERROR\n"},
    {"EveryLineOfAnAnswer", "", "PRINT 1:PRINT 2\n", {" 1 \r 2 \rOk\r"}, "line 1:  1 \nline 1:  2 \n"},
    {"NothingButOkIsNoAnswer", "nsa", "10 A\n", {"Ok\r", "", "Ok\r", "Ok\r"}, ""},
    {"CommandsByName", "nsa", "10 A\n", {"?OUT OF MEMORY\rOk\r", "", "?DISK FULL\rOk\r", "?NO\rOk\r"},
     "new: ?OUT OF MEMORY\nsave: ?DISK FULL\nauto: ?NO\n"},
    {"AnOkBeforeTheEndIsKept", "", "X\n", {"Ok\r?SYNTAX ERROR\rOk\r"}, "line 1: Ok\nline 1: ?SYNTAX ERROR\n"},
    {"SkippedBytesDoNotCount", "", "10 A\tB\f\nX\n", {"", "?SYNTAX ERROR\rOk\r"}, "line 2: ?SYNTAX ERROR\n"},
    {"RunIsTypedButItsAnswerComesTooLate", "r", "10 A\n", {""}, ""},
};

class Answers : public testing::TestWithParam<AnswerCase> {
protected:
    void SetUp() override {
        StartRecordedPort(false);
        AddNew = AddSave = AddAuto = AddRun = 0;
    }
    void TearDown() override { AddNew = AddSave = AddAuto = AddRun = 0; }
};

TEST_P(Answers, ListedOnStandardErrorAndNothingElseChanges) {
    const AnswerCase& c = GetParam();
    std::string typed;
    for (const char flag : c.flags) {
        if (flag == 'n') AddNew = 1;
        if (flag == 's') AddSave = 1;
        if (flag == 'a') AddAuto = 1;
        if (flag == 'r') AddRun = 1;
    }
    if (AddNew) typed += "new\r";
    for (size_t i = 0; i < c.file.size(); i++) {
        const char b = c.file[i];
        if (b == '\n' && (i == 0 || c.file[i - 1] != '\r')) typed += '\r';
        else if (b >= 13) typed += b;
    }
    if (AddSave) typed += "save\r";
    if (AddAuto) typed += "auto\r";
    if (AddRun) typed += "run\r";
    Recorder.answer_bytes(Script(typed, c.answers, AddRun));

    FILE* fp = tmpfile();
    fputs(c.file.c_str(), fp);
    rewind(fp);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    DownloadFile(fp, "prog.bas");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    fclose(fp);

    EXPECT_EQ(err, c.listed);
    EXPECT_EQ(out, Messages);
    // The PC typed every byte once and nothing else: its 5 idles, the
    // attention and an idle for ready, then the text with idle bytes only.
    const std::vector<uint8_t> sent = Recorder.sent_bytes();
    std::string text;
    for (size_t i = 7; i < sent.size(); i++) {
        if (sent[i] != 0x80) text += static_cast<char>(sent[i]);
    }
    EXPECT_EQ(text, typed);
    EXPECT_EQ(sent.size(), Script(typed, c.answers, AddRun).size());
}

INSTANTIATE_TEST_SUITE_P(Cases, Answers, testing::ValuesIn(AnswerCases),
                         [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// Output a line drew while its characters were typed is its answer too; a
// character that came back without its echo (the line was full) adds
// nothing.
TEST_F(Answers, OutputWhileTypingBelongsToTheLine) {
    std::vector<uint8_t> bytes(5, 0x80);
    bytes.insert(bytes.end(), {0x01, 0x01});
    bytes.insert(bytes.end(), {'1', 0x01, '0', 'B', 'E', 'E', 'P', 0x01, 0x01, '\r', 0x01});
    bytes.insert(bytes.end(), {'X', 0x01, '\r', '?', 'E', '\r', 'O', 'k', '\r', 0x01});
    Recorder.answer_bytes(bytes);
    FILE* fp = tmpfile();
    fputs("10Z\nX\n", fp);
    rewind(fp);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    DownloadFile(fp, "prog.bas");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "line 1: BEEP\nline 2: ?E\n");
    fclose(fp);
}

// An answer longer than what is kept for one line ends in "...".
TEST_F(Answers, AnAnswerTooLongToKeepIsCut) {
    const std::string flood(3000, 'A');
    Recorder.answer_bytes(Script("LIST\r", {flood + "\rOk\r"}, false));
    FILE* fp = tmpfile();
    fputs("LIST\n", fp);
    rewind(fp);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    DownloadFile(fp, "prog.bas");
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    fclose(fp);
    EXPECT_EQ(err.rfind("line 1: AAAA", 0), 0u) << err.substr(0, 40);
    EXPECT_TRUE(err.size() > 16 && err.substr(err.size() - 13) == "\nline 1: ...\n") << err.substr(err.size() - 40);
    EXPECT_LT(err.size(), flood.size());
}

// More answers than the list keeps: it keeps the first ones whole, and says
// how many more there were.
TEST_F(Answers, TooManyAnswersToKeep) {
    std::string file;
    std::vector<std::string> answers;
    std::string expected;
    for (int n = 1; n <= 2000; n++) {
        file += "X\n";
        answers.push_back("?SYNTAX ERROR\rOk\r");
        expected += "line " + std::to_string(n) + ": ?SYNTAX ERROR\n";
    }
    std::string typed;
    for (int n = 1; n <= 2000; n++) typed += "X\r";
    Recorder.answer_bytes(Script(typed, answers, false));
    FILE* fp = tmpfile();
    fputs(file.c_str(), fp);
    rewind(fp);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    DownloadFile(fp, "prog.bas");
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    fclose(fp);
    const size_t more = err.rfind('(');
    ASSERT_NE(more, std::string::npos) << err.substr(err.size() - 100);
    const std::string kept = err.substr(0, more);
    EXPECT_GT(kept.size(), 8000u);
    EXPECT_EQ(kept, expected.substr(0, kept.size()));
    EXPECT_EQ(kept.back(), '\n');
    const int lines = static_cast<int>(std::count(kept.begin(), kept.end(), '\n'));
    EXPECT_EQ(err.substr(more), "(" + std::to_string(2000 - lines) + " more lines of answers)\n");
}

}  // namespace
