// Terminal mode against scripted device bytes and keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "actions/actions.h"
#include "link/lock.h"
#include "messages.h"
#include "recording_platform.h"

namespace {

const std::vector<uint8_t> Locked = {0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x01};
using messages::Contact;
using messages::LockLost;
using messages::TerminalStarted;
const std::string Opening = messages::Opening + TerminalStarted;

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override { StartRecordedPort(false); }
    // Runs terminal mode until ESC comes after `exchanges` exchanges;
    // returns what it printed.
    std::string run(uint64_t exchanges) {
        Recorder.key_after_exchanges(exchanges, 27);
        testing::internal::CaptureStdout();
        TerminalMode();
        return testing::internal::GetCapturedStdout();
    }
    // What the PC sent in each exchange after the first lock.
    std::vector<uint8_t> sent_after_lock() {
        const std::vector<uint8_t> sent = Recorder.sent_bytes();
        return std::vector<uint8_t>(sent.begin() + 7, sent.end());
    }
};

TEST_F(TerminalTest, ShowsWhatTheDeviceSends) {
    Recorder.answer_bytes(Locked);
    std::vector<uint8_t> bytes;
    for (int b = 0; b <= 0x80; b++) bytes.push_back(static_cast<uint8_t>(b));
    Recorder.answer_bytes(bytes);
    Recorder.answer_bytes({0x80});
    std::string expected = Opening;
    for (int b = 8; b < 0x80; b++) expected += b == 13 ? '\n' : static_cast<char>(b);
    EXPECT_EQ(run(7 + bytes.size() + 1), expected);
}

TEST_F(TerminalTest, ByteAboveIdleIsShownThenTheLockIsSoughtAgain) {
    Recorder.answer_bytes(Locked);
    Recorder.answer_bytes({'A', 0xC1, 0x80});
    Recorder.answer_bytes(Locked);
    Recorder.answer_bytes({'B', 0x80});
    // A key read in the same pass as the byte above 80h is never sent.
    Recorder.key_after_exchanges(9, 'k');
    EXPECT_EQ(run(7 + 2 + 7 + 2), Opening + "A\xC1" + LockLost + Contact + TerminalStarted + "B");
    const std::vector<uint8_t> sent = sent_after_lock();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 'k'), 0);
    // The second lock starts unlocked: nine pulses in its first exchange.
    const std::vector<int> pulses = Recorder.pulses_per_exchange();
    EXPECT_EQ(pulses[7 + 2], 9);
}

TEST_F(TerminalTest, EachKeyGoesOutOnceItsPredecessorIsAcknowledged) {
    Recorder.answer_bytes(Locked);
    // The acknowledgements of "a" and of the extended key come in the third
    // and sixth exchanges.
    Recorder.answer_bytes({0x80, 0x80, 0x01, 0x80, 0x80, 0x01, 0x80, 0x80});
    // An extended key comes as 0 and then its code: two bytes, in two
    // exchanges in a row, acknowledged once.
    Recorder.key_after_exchanges(7 + 1, 'a');
    Recorder.key_after_exchanges(7 + 1, 0);
    Recorder.key_after_exchanges(7 + 1, 72);
    EXPECT_EQ(run(7 + 6), Opening);
    EXPECT_EQ(sent_after_lock(), (std::vector<uint8_t>{0x80, 'a', 0x80, 0, 72, 0x80}));
}

TEST_F(TerminalTest, ADeviceThatDoesNotAcknowledgeGetsTheNextKeyAfterTheBound) {
    Recorder.answer_bytes(Locked);
    Recorder.key_after_exchanges(7 + 1, 'a');
    Recorder.key_after_exchanges(7 + 1, 'b');
    EXPECT_EQ(run(7 + 2 * TerminalAckBound + 10), Opening);
    const std::vector<uint8_t> sent = sent_after_lock();
    const auto a = std::find(sent.begin(), sent.end(), 'a');
    const auto b = std::find(sent.begin(), sent.end(), 'b');
    ASSERT_NE(a, sent.end());
    ASSERT_NE(b, sent.end());
    EXPECT_EQ(b - a, TerminalAckBound);  // its own exchange counted
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 'a') + std::count(sent.begin(), sent.end(), 'b'), 2);
}

// A typed "@" is the attention byte. What the device answers from the
// exchange that carries it on, and how many exchanges after it the next key
// goes.
struct AtSignCase {
    const char* name;
    std::vector<uint8_t> answers;
    long next_key_after;
};

void PrintTo(const AtSignCase& c, std::ostream* os) {
    *os << c.name;
}

class TerminalAtSign : public TerminalTest, public ::testing::WithParamInterface<AtSignCase> {};

TEST_P(TerminalAtSign, TheNextKeyWaitsForWhatTheDeviceMadeOfIt) {
    const AtSignCase& c = GetParam();
    Recorder.answer_bytes(Locked);
    Recorder.answer_bytes({0x80});  // the exchange in which both keys are read
    Recorder.answer_bytes(c.answers);
    Recorder.key_after_exchanges(7 + 1, '@');
    Recorder.key_after_exchanges(7 + 1, 'b');
    run(7 + 2 + 2 * TerminalAckBound);
    const std::vector<uint8_t> sent = sent_after_lock();
    const auto at = std::find(sent.begin(), sent.end(), '@');
    const auto b = std::find(sent.begin(), sent.end(), 'b');
    ASSERT_EQ(at - sent.begin(), 1);
    ASSERT_NE(b, sent.end());
    EXPECT_EQ(b - at, c.next_key_after);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '@') + std::count(sent.begin(), sent.end(), 'b'), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TerminalAtSign,
    ::testing::Values(
        // Taken as the attention: answered, then ready; the next key goes
        // after the ready, never in between, when the device takes no key.
        AtSignCase{"Attention", {0x80, 0x80, 0x01, 0x80, 0x80, 0x01}, 6},
        AtSignCase{"AttentionAnsweredAtOnce", {0x01, 0x80, 0x80, 0x80, 0x01}, 5},
        // Taken as a key: echoed, then acknowledged; the next key at once.
        AtSignCase{"Key", {0x80, 0x80, '@', 0x01}, 4},
        // An acknowledgement without the echo and no second one: the next
        // key after the bound, counted from the answer.
        AtSignCase{"OneAnswerOnly", {0x80, 0x01}, 1 + TerminalAckBound}),
    [](const ::testing::TestParamInfo<AtSignCase>& info) { return std::string(info.param.name); });

TEST_F(TerminalTest, AnExtendedKeysSecondCodeIsNoAttention) {
    // F6 gives 0 and 40h: acknowledged once, like any extended key.
    Recorder.answer_bytes(Locked);
    Recorder.answer_bytes({0x80, 0x80, 0x80, 0x01, 0x80, 0x80});
    Recorder.key_after_exchanges(7 + 1, 0);
    Recorder.key_after_exchanges(7 + 1, 0x40);
    Recorder.key_after_exchanges(7 + 1, 'b');
    run(7 + 6);
    EXPECT_EQ(sent_after_lock(), (std::vector<uint8_t>{0x80, 0, 0x40, 0x80, 'b', 0x80}));
}

TEST_F(TerminalTest, ARunOfAShiftedIdleByteIsLostFramingAndShowsNothing) {
    Recorder.answer_bytes(Locked);
    // A program's rows of "@" and spaces show whole, each once it ends; the
    // device's idle byte read one bit early (0x40) for ShiftedIdleRun
    // exchanges is a slip, and none of it shows.
    std::vector<uint8_t> bytes(255, 0x40);
    bytes.push_back(13);
    bytes.insert(bytes.end(), 3, 0x20);
    bytes.insert(bytes.end(), 2, 0x40);
    bytes.push_back(0x80);
    bytes.insert(bytes.end(), ShiftedIdleRun - 1, 0x10);
    bytes.push_back('x');
    bytes.insert(bytes.end(), ShiftedIdleRun, 0x40);
    Recorder.answer_bytes(bytes);
    Recorder.answer_bytes(Locked);
    Recorder.answer_bytes({'B', 0x80});
    const std::string out = run(7 + bytes.size() + 7 + 2);
    EXPECT_EQ(out, Opening + std::string(255, '@') + "\n   @@" + std::string(ShiftedIdleRun - 1, '\x10') + "x" +
                       LockLost + Contact + TerminalStarted + "B");
}

TEST_F(TerminalTest, ARunHeldBackWhenTheFramingIsLostOrEscapeComesIsNotShown) {
    // Before a byte above 80h, and before ESC: a slip is far likelier than
    // a program's run of "@" cut there.
    Recorder.answer_bytes(Locked);
    Recorder.answer_bytes({'A', 0x40, 0x40, 0xC1});
    Recorder.answer_bytes(Locked);
    Recorder.answer_bytes({'B', 0x40, 0x40, 0x40});
    EXPECT_EQ(run(7 + 4 + 7 + 4), Opening + "A\xC1" + LockLost + Contact + TerminalStarted + "B");
}

TEST_F(TerminalTest, EscapeWhileLockingEndsAtOnce) {
    Recorder.idle_bit = true;
    EXPECT_EQ(run(3), messages::Opening);
    EXPECT_EQ(Recorder.pulses_per_exchange().size(), 3u);
}

}  // namespace
