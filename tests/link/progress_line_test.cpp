// The progress line on standard error and the messages that share its
// screen: on a terminal the line is drawn in place, and a hint or a warning
// clears it first so that it stands on a line of its own; to a file, only
// the messages themselves.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "actions/actions.h"
#include "recording_platform.h"

namespace {

constexpr const char* ClearLine = "\r\033[K";
constexpr const char* Stalled = "ravlo: the GameBoy has not answered for 3 seconds";
constexpr const char* LongLine = "ravlo: line 1 is longer than the 255 characters the GameBoy keeps";

// What a download of text printed on standard error, with every character
// acknowledged at once.
std::string DownloadErrors(const std::string& text) {
    Recorder.answer_bytes(Bytes(Locked));
    Recorder.answer_bytes(std::vector<uint8_t>(4096, 0x01));
    FILE* fp = FileWith(text);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    DownloadFile(fp, "long.bas");
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    fclose(fp);
    return err;
}

// An upload whose listing stops for three seconds after a few bytes, then
// ends; 1 ms a clock reading.
std::string StalledUploadErrors() {
    Recorder.ns_per_clock_read = 1000000;
    Recorder.answer_bytes(Bytes(Locked));
    Recorder.answer_bytes({0x01, 0x01, 0x01, 0x01, 0x80});  // "list" and its line end
    Recorder.answer_bytes({13});                            // the end of the command's line
    Recorder.answer_bytes(Bytes("10 A"));
    Recorder.answer_bytes(std::vector<uint8_t>(4000, 0x80));
    Recorder.answer_bytes({13, 'O'});
    FILE* fp = tmpfile();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    UploadFile(fp, "out.bas", true);
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    fclose(fp);
    return err;
}

// The message comes once; on a terminal the line is cleared right before
// it, and cleared again at the end of the action; to a file nothing but
// messages is written.
void ExpectMessageOnItsOwnLine(const std::string& err, const std::string& message, bool terminal) {
    const size_t at = err.find(message);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(message, at + 1), std::string::npos) << err;
    if (terminal) {
        const std::string clear = ClearLine;
        ASSERT_GE(at, clear.size()) << err;
        EXPECT_EQ(err.substr(at - clear.size(), clear.size()), clear) << err;
        EXPECT_EQ(err.substr(err.size() - clear.size()), clear) << err;
    } else {
        EXPECT_EQ(err.find('\r'), std::string::npos) << err;
        EXPECT_EQ(err.find('\033'), std::string::npos) << err;
        EXPECT_EQ(at, 0u) << err;
    }
}

TEST(ProgressLine, AHintOrAWarningStandsOnALineOfItsOwn) {
    for (const bool terminal : {false, true}) {
        StartRecordedPort(false);
        Recorder.error_is_terminal = terminal;
        const std::string upload = StalledUploadErrors();
        ExpectMessageOnItsOwnLine(upload, Stalled, terminal);
        if (terminal) {
            // The upload's line was drawn before the hint.
            EXPECT_LT(upload.find(" lines received\033[K"), upload.find(Stalled)) << upload;
        }

        StartRecordedPort(false);
        Recorder.error_is_terminal = terminal;
        const std::string download = DownloadErrors("10 " + std::string(300, 'A') + "\r");
        ExpectMessageOnItsOwnLine(download, LongLine, terminal);
    }
}

// A download's line counts its bytes, out of the file's size when the
// platform can tell it; it is drawn at once as the download starts.
TEST(ProgressLine, ADownloadCountsOutOfTheSizeWhenItIsKnown) {
    const struct {
        long long size;
        const char* first_line;
    } cases[] = {
        {5, "\r0 of 5 bytes,   0%, 0 bytes/s\033[K"},
        {-1, "\r0 bytes, 0 bytes/s\033[K"},
    };
    for (const auto& c : cases) {
        StartRecordedPort(false);
        Recorder.error_is_terminal = true;
        Recorder.file_size = c.size;
        const std::string err = DownloadErrors("10 A\r");
        // The clock stands still: no redraw, and the line is cleared at the end.
        EXPECT_EQ(err, std::string(c.first_line) + ClearLine);
    }
}

}  // namespace
