// Download and upload against scripted device bytes: what is sent, skipped
// and written, byte by byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "actions/actions.h"
#include "actions/device_line.h"
#include "actions/typing.h"
#include "link/lock.h"
#include "messages.h"
#include "recording_platform.h"

namespace {

std::string Contents(FILE* fp) {
    fflush(fp);
    rewind(fp);
    std::string bytes;
    for (int c; (c = fgetc(fp)) != EOF;) bytes += static_cast<char>(c);
    return bytes;
}

class ActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartRecordedPort(false);
        AddNew = AddSave = AddAuto = AddRun = 0;
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        AddNew = AddSave = AddAuto = AddRun = 0;
        output();
    }
    // What the action printed; the capture ends with the first call.
    std::string output() {
        if (capturing_) {
            captured_ = testing::internal::GetCapturedStdout();
            capturing_ = false;
        }
        return captured_;
    }

private:
    bool capturing_ = true;
    std::string captured_;

protected:

    // The bytes the PC sent after the lock (its 5 idles, attention, 1 idle).
    std::string sent_after_lock() {
        const std::vector<uint8_t> sent = Recorder.sent_bytes();
        return std::string(sent.begin() + 7, sent.end());
    }
};

// Acknowledges every byte at once: a 0x01 in each exchange.
void AcknowledgeEverything() {
    Recorder.answer_bytes(Bytes(Locked));
    Recorder.answer_bytes(std::vector<uint8_t>(4096, 0x01));
}

// Removes the idle bytes between acknowledged ones.
std::string WithoutIdle(const std::string& sent) {
    std::string bytes;
    for (char c : sent) {
        if (static_cast<uint8_t>(c) != 0x80) bytes += c;
    }
    return bytes;
}

TEST_F(ActionTest, DownloadSendsOnlyBytesFromThirteenTo127) {
    std::string file;
    for (int byte = 0; byte < 256; byte++) file += static_cast<char>(byte);
    FILE* fp = FileWith(file);
    AcknowledgeEverything();
    DownloadFile(fp, "all.bin");
    fclose(fp);
    EXPECT_EQ(output(), messages::Download);
    // The line feed (10) does not follow a carriage return: it ends a line
    // on its own, so it goes out as 13. 0x1A and ESC go out; tabs, form
    // feeds and bytes above 127 do not. The last byte sent, 127, ends no
    // line: a 13 follows it.
    std::string expected = "\r";
    for (int byte = 13; byte < 128; byte++) expected += static_cast<char>(byte);
    expected += "\r";
    EXPECT_EQ(sent_after_lock(), expected);
}

TEST_F(ActionTest, DownloadLineEnds) {
    struct Case {
        std::string file;
        std::string sent;
    };
    const Case cases[] = {
        {"10 A\r\n20 B\r\n", "10 A\r20 B\r"},    // DOS: CR LF stays one CR
        {"10 A\n20 B\n", "10 A\r20 B\r"},        // Linux: LF becomes CR
        {"10 A\n\n20 B", "10 A\r\r20 B\r"},      // a blank line is an empty line
        {"10 A\r\r\n", "10 A\r\r"},              // CR CR LF: two line ends
        {"10 A\n\r\n", "10 A\r\r"},
        {"10 A\r20 B\r", "10 A\r20 B\r"},        // a lone CR ends a line too
        {"1\t2\f3\x1a" "4\x1b" "5", "123\x1a" "4\x1b" "5\r"},
        // The last line is ended when the file does not end it...
        {"10 A", "10 A\r"},
        {"10 A\t\xff\x01", "10 A\r"},           // (skipped bytes after it do not)
        {"\x1b", "\x1b\r"},
        // ...and nothing more is sent when nothing was, or the file ends it.
        {"", ""},
        {"\t\n\xff", "\r"},
        {"\t\f\xff\x01", ""},
        {"10 A\r\n\t", "10 A\r"},
    };
    for (const Case& c : cases) {
        Recorder.reset();
        Recorder.idle_bit = false;
        FILE* fp = FileWith(c.file);
        AcknowledgeEverything();
        DownloadFile(fp, "case.bas");
        fclose(fp);
        EXPECT_EQ(sent_after_lock(), c.sent) << testing::PrintToString(c.file);
    }
    output();
}

TEST_F(ActionTest, DownloadCommandsComeInTheirFixedOrder) {
    AddNew = AddSave = AddAuto = AddRun = 1;
    FILE* fp = FileWith("10 X\n");
    AcknowledgeEverything();
    DownloadFile(fp, "x.bas");
    fclose(fp);
    output();
    EXPECT_EQ(sent_after_lock(), "new\r10 X\rsave\rauto\rrun\r");
}

TEST_F(ActionTest, EmptyFileWithNewAndRunTypesOnlyTheCommands) {
    AddNew = AddRun = 1;
    FILE* fp = FileWith("");
    // The device acknowledges each character after two idle exchanges.
    Recorder.answer_bytes(Bytes(Locked));
    for (int i = 0; i < 8; i++) Recorder.answer_bytes({0x80, 0x80, 0x01});
    DownloadFile(fp, "empty.bas");
    fclose(fp);
    output();
    EXPECT_EQ(WithoutIdle(sent_after_lock()), "new\rrun\r");
    // The last CR is sent once, not waited for: it is the last exchange.
    const std::string sent = sent_after_lock();
    EXPECT_EQ(sent.back(), '\r');
    EXPECT_EQ(Recorder.pulses_per_exchange().size(), 7u + 4 * 3 + 3 * 3 + 1);
}

TEST_F(ActionTest, EscapeAbandonsTheDownloadAndRubsOutWhatItTypedOfTheLine) {
    AddRun = 1;
    FILE* fp = FileWith("10 A\n");
    Recorder.answer_bytes(Bytes(Locked));
    Recorder.answer_bytes({0x01, 0x01, 0x80, 0x80});
    Recorder.key_after_exchanges(7 + 4, 27);  // while ' ' waits for its answer
    // The device falls quiet, and takes the backspaces.
    Recorder.answer_bytes(std::vector<uint8_t>(RubOutQuietIdle, 0x80));
    Recorder.answer_bytes({0x80, 0x01, 0x01, 0x01});
    DownloadFile(fp, "a.bas");
    fclose(fp);
    output();
    // Nothing more of the file or the commands: "10 " and its rubbing out.
    EXPECT_EQ(WithoutIdle(sent_after_lock()), "10 \b\b\b");
    EXPECT_EQ(LineTyped, 0);
}

// ESC may come because the device stopped answering: the rub-out then
// gives up within a bound, and leaves the line to the next action.
TEST_F(ActionTest, EscapeOnADeviceThatStoppedAnsweringEndsWithinABound) {
    struct Case {
        const char* what;
        bool idle_bit;                // what the device answers at the end
        std::vector<uint8_t> after;   // its answers after the ESC, before that
        std::string sent;
    };
    const std::vector<uint8_t> quiet(RubOutQuietIdle, 0x80);
    std::vector<uint8_t> quiet_then_idle = quiet;
    quiet_then_idle.insert(quiet_then_idle.end(), 2 * RubOutAckBound, 0x80);
    std::vector<uint8_t> quiet_one_ack = quiet;
    quiet_one_ack.push_back(0x01);
    const Case cases[] = {
        {"FFh for ever, as a pulled cable reads", true, {}, "10 "},
        {"0 for ever", false, {}, "10 "},
        {"quiet, and no backspace taken", true, quiet_then_idle, "10 \b"},
        {"quiet, one backspace taken, then FFh", true, quiet_one_ack, "10 \b\b"},
    };
    output();
    for (const Case& c : cases) {
        StartRecordedPort(c.idle_bit);
        FILE* fp = FileWith("10 A\n");
        Recorder.answer_bytes(Bytes(Locked));
        Recorder.answer_bytes({0x01, 0x01, 0x80, 0x80});
        Recorder.key_after_exchanges(7 + 4, 27);
        Recorder.answer_bytes(c.after);
        testing::internal::CaptureStdout();
        DownloadFile(fp, "a.bas");
        testing::internal::GetCapturedStdout();
        fclose(fp);
        EXPECT_EQ(WithoutIdle(sent_after_lock()), c.sent) << c.what;
        EXPECT_EQ(LineTyped, LineUnknown) << c.what;
        EXPECT_LE(Recorder.pulses_per_exchange().size(), 7u + 4 + RubOutQuietBound + 2 * RubOutAckBound) << c.what;
    }
}

TEST_F(ActionTest, TheLineEndAfterTheLastLineIsAcknowledgedBeforeTheCommands) {
    AddSave = AddRun = 1;
    FILE* fp = FileWith("999 END");
    // The device acknowledges each character after two idle exchanges.
    Recorder.answer_bytes(Bytes(Locked));
    for (int i = 0; i < 16; i++) Recorder.answer_bytes({0x80, 0x80, 0x01});
    DownloadFile(fp, "end.bas");
    fclose(fp);
    output();
    EXPECT_EQ(WithoutIdle(sent_after_lock()), "999 END\rsave\rrun\r");
    // Every byte but the last waits three exchanges for its answer: the 13
    // after END as well.
    EXPECT_EQ(Recorder.pulses_per_exchange().size(), 7u + 16 * 3 + 1);
}

TEST_F(ActionTest, EscapeWhileTheLastLineEndWaitsSendsNoCommand) {
    AddSave = 1;
    FILE* fp = FileWith("10 A");
    Recorder.answer_bytes(Bytes(Locked));
    Recorder.answer_bytes({0x01, 0x01, 0x01, 0x01, 0x80, 0x80, 0x80});
    Recorder.key_after_exchanges(7 + 5, 27);  // while the added 13 waits
    Recorder.answer_bytes({0x01});  // its acknowledgement comes late
    Recorder.answer_bytes(std::vector<uint8_t>(RubOutQuietIdle, 0x80));
    Recorder.answer_bytes({0x01, 0x01, 0x01, 0x01});
    DownloadFile(fp, "a.bas");
    fclose(fp);
    output();
    // The line end may not have been taken: the line is rubbed out (on an
    // empty line the backspaces do nothing).
    EXPECT_EQ(WithoutIdle(sent_after_lock()), "10 A\r\b\b\b\b");
}

// Before it types, an action makes sure that the device's line is empty:
// a line known empty costs nothing, a line of known length gets as many
// backspaces, and a line the PC knows nothing of gets one, then a line's
// worth when the device answered that one with anything.
TEST_F(ActionTest, TheLineIsEmptiedBeforeTheFileIsTyped) {
    struct Case {
        const char* what;
        int line_typed;
        std::string probe_answer;  // the device's answers to the first backspace
        std::string sent;
    };
    const std::string rub_out(RareraLineLength, '\b');
    const Case cases[] = {
        {"known empty", 0, "", "10 A\r"},
        {"three characters left by an earlier action", 3, "", "\b\b\b10 A\r"},
        {"more than the line keeps", 1000, "", rub_out + "10 A\r"},
        {"unknown, and the backspace found nothing", LineUnknown, "\x80\x01", "\b10 A\r"},
        {"unknown, and the backspace rubbed something out", LineUnknown, "\x08 \x08\x01",
         "\b" + rub_out + "10 A\r"},
        {"unknown, and the device printed something meanwhile", LineUnknown, "Ok\r\x01",
         "\b" + rub_out + "10 A\r"},
    };
    output();
    for (const Case& c : cases) {
        StartRecordedPort(false);
        LineTyped = c.line_typed;
        FILE* fp = FileWith("10 A\n");
        Recorder.answer_bytes(Bytes(Locked));
        Recorder.answer_bytes(Bytes(c.probe_answer));
        Recorder.answer_bytes(std::vector<uint8_t>(4096, 0x01));
        testing::internal::CaptureStdout();
        DownloadFile(fp, "a.bas");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), messages::Download) << c.what;
        fclose(fp);
        EXPECT_EQ(WithoutIdle(sent_after_lock()), c.sent) << c.what;
        EXPECT_EQ(LineTyped, 0) << c.what;
    }
}

// A file of zero bytes, none of which is sent, that ends only 16 MiB after
// ESC was made available; its reader counts the bytes read after ESC.
struct EndlessZeros {
    uint64_t read = 0;
    uint64_t escape_at = 0;       // ESC becomes available once this many were read
    uint64_t read_after_escape = 0;
    bool escape_given = false;
};

ssize_t ReadZeros(void* cookie, char* buffer, size_t size) {
    auto* zeros = static_cast<EndlessZeros*>(cookie);
    if (zeros->read_after_escape >= 16u << 20) {
        return 0;  // ESC was not seen: the end of the file ends the test
    }
    std::memset(buffer, 0, size);
    zeros->read += size;
    if (zeros->escape_given) {
        zeros->read_after_escape += size;
    } else if (zeros->read >= zeros->escape_at) {
        zeros->escape_given = true;
        Recorder.key_after_exchanges(0, 27);
    }
    return static_cast<ssize_t>(size);
}

TEST_F(ActionTest, EscapeEndsADownloadThatOnlySkipsBytes) {
    for (const uint64_t escape_at : {uint64_t(1), uint64_t(3) << 20}) {
        Recorder.reset();
        Recorder.idle_bit = false;
        EndlessZeros zeros;
        zeros.escape_at = escape_at;
        FILE* fp = fopencookie(&zeros, "rb", {ReadZeros, nullptr, nullptr, nullptr});
        ASSERT_NE(fp, nullptr);
        AcknowledgeEverything();
        DownloadFile(fp, "zero.bas");
        fclose(fp);
        EXPECT_TRUE(zeros.escape_given) << escape_at;
        // Polled once every 64 KiB of skipped bytes; the stream reads ahead
        // by at most its buffer.
        EXPECT_LE(zeros.read_after_escape, 64u * 1024 + BUFSIZ) << escape_at;
        EXPECT_EQ(sent_after_lock(), "") << escape_at;
    }
    output();
}

// An upload gets through the lock, "list" and its CR, and the echo of the
// CR; then the device sends the listing.
void UploadScript(const std::string& listing) {
    Recorder.answer_bytes(Bytes(Locked));
    Recorder.answer_bytes({0x01, 0x01, 0x01, 0x01});  // "list"
    Recorder.answer_bytes({0x80});                    // its CR, not waited for
    Recorder.answer_bytes(Bytes("\r"));               // the echo of that CR
    Recorder.answer_bytes(Bytes(listing));
}

struct UploadCase {
    const char* what;
    std::string listing;
    std::string file;
};

class UploadTest : public ActionTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadTest, WritesTheListingUpToTheEndOfLineThatPrecedesO) {
    const UploadCase& c = GetParam();
    UploadScript(c.listing);
    // A listing that never ends is left with ESC, after some idle bytes.
    Recorder.answer_bytes(std::vector<uint8_t>(8, 0x80));
    Recorder.key_after_exchanges(7 + 4 + 2 + c.listing.size() + 4, 27);
    FILE* fp = tmpfile();
    UploadFile(fp, "out.bas", true);
    EXPECT_EQ(Contents(fp), c.file) << c.what;
    fclose(fp);
    EXPECT_EQ(output(), messages::Upload);
    EXPECT_EQ(sent_after_lock().substr(0, 5), "list\r");
}

INSTANTIATE_TEST_SUITE_P(
    StopRule, UploadTest,
    ::testing::Values(
        UploadCase{"one line", "10 PRINT\rOk\r", "10 PRINT\r\n"},
        UploadCase{"empty listing ends at the prompt", "Ok\r", ""},
        UploadCase{"idle between 13 and O ends it", std::string("10 A\r\x80\x80Ok\r"), "10 A\r\n"},
        UploadCase{"0x01 between 13 and O does not", "10 A\r\x01Ok\r20 B\rOk\r", "10 A\r\nOk\r\n20 B\r\n"},
        UploadCase{"0x02 between 13 and O does not", "10 A\r\x02Ok\rOk", "10 A\r\nOk\r\n"},
        UploadCase{"a line beginning with O ends it", "10 A\rOOPS\r", "10 A\r\n"},
        UploadCase{"0x01 and 0x02 are dropped", "1\x01" "0\x02 A\rOk", "10 A\r\n"},
        UploadCase{"other bytes go through unchanged", std::string("10 \x03\x7F\n\r") + "Ok",
                   std::string("10 \x03\x7F\n\r\n")},
        UploadCase{"ESC mid-listing keeps what arrived", "10 A\r20 B", "10 A\r\n20 B"}));

// A listing is text: a byte above 80h or a 0 in it is lost framing. A file
// that cannot be written again from its start ends the upload there, with
// what came before it.
TEST_F(ActionTest, AByteAboveIdleOrAZeroInTheListingIsLostFraming) {
    output();
    for (const uint8_t stray : {uint8_t{0xC0}, uint8_t{0xFF}, uint8_t{0x00}}) {
        StartRecordedPort(false);
        UploadScript(std::string("10 A\r20 ") + static_cast<char>(stray) + "B\rOk\r");
        FILE* fp = tmpfile();
        testing::internal::CaptureStdout();
        EXPECT_EQ(UploadFile(fp, "out.bas", false), UploadFailed) << int{stray};
        EXPECT_EQ(testing::internal::GetCapturedStdout(), messages::Upload);
        EXPECT_EQ(Contents(fp), "10 A\r\n20 ") << int{stray};
        fclose(fp);
    }
}

TEST_F(ActionTest, EscapeWhileWaitingForTheFirstEndOfLineWritesNothing) {
    Recorder.answer_bytes(Bytes(Locked));
    Recorder.answer_bytes({0x01, 0x01, 0x01, 0x01, 0x80});
    Recorder.answer_bytes(Bytes("10 A"));
    Recorder.key_after_exchanges(7 + 4 + 1 + 3, 27);
    FILE* fp = tmpfile();
    UploadFile(fp, "out.bas", true);
    EXPECT_EQ(Contents(fp), "");
    fclose(fp);
    output();
}

TEST_F(ActionTest, AnUploadFirstEmptiesALineItKnowsNothingOf) {
    LineTyped = LineUnknown;
    Recorder.answer_bytes(Bytes(Locked));
    Recorder.answer_bytes({0x08, ' ', 0x08, 0x01});  // the backspace took something
    Recorder.answer_bytes(std::vector<uint8_t>(RareraLineLength, 0x01));
    Recorder.answer_bytes({0x01, 0x01, 0x01, 0x01, 0x80});
    Recorder.answer_bytes(Bytes("\r10 A\rOk\r"));
    FILE* fp = tmpfile();
    EXPECT_EQ(UploadFile(fp, "out.bas", true), UploadWhole);
    EXPECT_EQ(Contents(fp), "10 A\r\n");
    fclose(fp);
    EXPECT_EQ(output(), messages::Upload);
    EXPECT_EQ(WithoutIdle(sent_after_lock()), std::string(1 + RareraLineLength, '\b') + "list\r");
}

TEST_F(ActionTest, EscapeWhileListIsTypedRubsItOut) {
    Recorder.answer_bytes(Bytes(Locked));
    Recorder.answer_bytes({0x01, 0x01, 0x80});
    Recorder.key_after_exchanges(7 + 3, 27);  // while "s" waits
    Recorder.answer_bytes(Bytes("s"));  // its echo and acknowledgement
    Recorder.answer_bytes({0x01});
    Recorder.answer_bytes(std::vector<uint8_t>(RubOutQuietIdle, 0x80));
    Recorder.answer_bytes({0x01, 0x01, 0x01});
    FILE* fp = tmpfile();
    EXPECT_EQ(UploadFile(fp, "out.bas", true), UploadAbandoned);
    fclose(fp);
    output();
    EXPECT_EQ(WithoutIdle(sent_after_lock()), "lis\b\b\b");
    EXPECT_EQ(LineTyped, 0);
}

TEST_F(ActionTest, UploadWriteErrorIsReported) {
    UploadScript("10 A\rOk\r");
    FILE* fp = fopen("/dev/full", "wb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            UploadFile(fp, "full.bas", true);
        },
        testing::ExitedWithCode(1), "Uploading file\\.\\.\\.\nError writing file 'full\\.bas'\n$");
    fclose(fp);
    output();
}

}  // namespace
