// What ravlo --bridge says when the board cannot be used: each failure its
// own message, saying what to do, and exit status 1.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "bridge/protocol.h"
#include "child_process.h"
#include "messages.h"
#include "pty_session.h"
#include "simulated_board.h"

namespace {

// A pseudo-terminal standing in for a board: with answer_magic set, it
// answers every frame as a version answer with that magic and version, as a
// board with another firmware of the same framing (or an older one of ours)
// would; without, it answers nothing. Its line is raw, or has the settings
// given. With earlier_answer_first, the first question gets, ahead of its
// answer, a typing answer under the question's own sequence number, as an
// earlier run's answer still on its way may carry it.
class FakeBoard {
public:
    explicit FakeBoard(const char* answer_magic, uint8_t version = BRIDGE_PROTOCOL_VERSION,
                       const termios* settings = nullptr, bool earlier_answer_first = false)
        : magic_(answer_magic), version_(version), earlier_answer_first_(earlier_answer_first) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        grantpt(master_);
        unlockpt(master_);
        path_ = ptsname(master_);
        slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
        termios line{};
        tcgetattr(slave_, &line);
        if (settings != nullptr) {
            line = *settings;
        } else {
            cfmakeraw(&line);
        }
        tcsetattr(slave_, TCSANOW, &line);
        thread_ = std::thread([this] { Serve(); });
    }
    // The line's settings as they are now.
    termios settings() const {
        termios now{};
        tcgetattr(slave_, &now);
        return now;
    }
    ~FakeBoard() {
        stop_ = true;
        thread_.join();
        close(slave_);
        close(master_);
    }
    const std::string& path() const { return path_; }

private:
    void Serve() {
        bridge_decoder decoder{};
        bridge_decoder_reset(&decoder);
        while (!stop_) {
            pollfd fd = {master_, POLLIN, 0};
            if (poll(&fd, 1, 20) <= 0) {
                continue;
            }
            uint8_t bytes[256];
            const ssize_t n = read(master_, bytes, sizeof bytes);
            for (ssize_t i = 0; i < n; i++) {
                if (bridge_decoder_feed(&decoder, bytes[i]) == 1 && magic_ != nullptr) {
                    if (earlier_answer_first_) {
                        earlier_answer_first_ = false;
                        // Three keys typed, none pending, what they drew.
                        const uint8_t typed[] = {3, 0, 'R', 0x01, 'U', 0x01, 'N', 0x01};
                        uint8_t frame[BRIDGE_FRAME_MAX];
                        const unsigned size =
                            bridge_frame_encode(decoder.sequence, BRIDGE_STATUS_OK, typed, sizeof typed, frame);
                        EXPECT_EQ(write(master_, frame, size), static_cast<ssize_t>(size));
                    }
                    uint8_t payload[BRIDGE_MAGIC_LENGTH + 1];
                    memcpy(payload, magic_, BRIDGE_MAGIC_LENGTH);
                    payload[BRIDGE_MAGIC_LENGTH] = version_;
                    uint8_t frame[BRIDGE_FRAME_MAX];
                    const unsigned size =
                        bridge_frame_encode(decoder.sequence, BRIDGE_STATUS_OK, payload, sizeof payload, frame);
                    EXPECT_EQ(write(master_, frame, size), static_cast<ssize_t>(size));
                }
            }
        }
    }

    const char* magic_;
    uint8_t version_;
    bool earlier_answer_first_;
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

ChildResult RunBridge(const std::string& device) {
    return run_child({RAVLO_PATH, "--bridge", device, "-t"}, "", "", 60);
}

TEST(BridgeErrors, ADeviceThatIsNotThereIsNamedAndTheBoardAskedFor) {
    const ChildResult r = RunBridge("/dev/ttyACM-none");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, messages::Banner + "Error: No such device '/dev/ttyACM-none': is the bridge board plugged in?\n");
}

TEST(BridgeErrors, AFileThatIsNoSerialLineIsRefused) {
    const ChildResult r = RunBridge("/dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, messages::Banner + "Error: '/dev/null' is not a serial line.\n");
}

TEST(BridgeErrors, ADeviceWithoutPermissionNamesTheGroupToJoin) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may open any device";
    }
    ScratchDir dir;
    const std::string device = dir.file("ttyACM0");
    write_file(device, "");
    chmod(device.c_str(), 0);
    const ChildResult r = RunBridge(device);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: No permission to open '" + device + "': join the group "), std::string::npos) << r.out;
}

TEST(BridgeErrors, ABoardThatNeverAnswersIsReportedWithWhereToLook) {
    FakeBoard board(nullptr);
    const ChildResult r = RunBridge(board.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, messages::Banner + "Error: No answer from the bridge board on '" + board.path() +
                         "'. Is its firmware flashed? See doc/bridge.md.\n");
}

// Another firmware, and ours from before the board listened by itself: both
// are refused, with the protocol this ravlo speaks and how to flash it.
TEST(BridgeErrors, ABoardWithAnotherFirmwareIsRefusedWithHowToFlashOurs) {
    struct Case {
        const char* magic;
        uint8_t version;
    };
    for (const Case& c : {Case{"other-fw", BRIDGE_PROTOCOL_VERSION}, Case{BRIDGE_MAGIC, 1}}) {
        SCOPED_TRACE(std::string(c.magic) + " " + std::to_string(c.version));
        FakeBoard board(c.magic, c.version);
        const ChildResult r = RunBridge(board.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, messages::Banner + "Error: The board on '" + board.path() +
                             "' does not run ravlo's bridge firmware (protocol 2). Flash it:\n"
                             "  avrdude -p atmega328p -c arduino -P " +
                             board.path() + " -U flash:w:ravlo-bridge.hex\n(see doc/bridge.md).\n");
    }
}

// A run killed while the board typed leaves the board's answer to come
// after the next run has opened the line (on a busy PC the board is slow to
// give it), and once in 256 runs that answer carries the number the next
// run asks for the version with. It is no sign of another firmware: the
// version is asked for again, and the board is taken for ours.
TEST(BridgeErrors, AnEarlierRunsAnswerUnderTheVersionsNumberIsNoOtherFirmware) {
    FakeBoard board(BRIDGE_MAGIC, BRIDGE_PROTOCOL_VERSION, nullptr, true);
    const ChildResult r = RunBridge(board.path());
    EXPECT_EQ(r.out.find("does not run ravlo's bridge firmware"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Bridge board on " + board.path() + ".\n"), std::string::npos) << r.out;
}

// A terminal named by mistake (no board on it, or one that runs another
// firmware) gets back the settings it had: it was left raw at 1 Mbaud.
TEST(BridgeErrors, ATerminalThatIsNoBoardIsGivenBackAsItWas) {
    termios cooked = cooked_settings();
    cfsetispeed(&cooked, B9600);
    cfsetospeed(&cooked, B9600);
    for (const char* magic : {static_cast<const char*>(nullptr), "other-fw"}) {
        FakeBoard board(magic, BRIDGE_PROTOCOL_VERSION, &cooked);
        const termios before = board.settings();
        const ChildResult r = RunBridge(board.path());
        EXPECT_EQ(r.status, 1) << r.out;
        const termios after = board.settings();
        const char* what = magic == nullptr ? "no answer" : magic;
        EXPECT_EQ(after.c_iflag, before.c_iflag) << what;
        EXPECT_EQ(after.c_oflag, before.c_oflag) << what;
        EXPECT_EQ(after.c_cflag, before.c_cflag) << what;
        EXPECT_EQ(after.c_lflag, before.c_lflag) << what;
        EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B9600)) << what;
        EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before)) << what;
        EXPECT_EQ(memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0) << what;
    }
}

// A board pulled out in the middle of a download, at a terminal: the
// message starts a line of its own, after the progress line, which was
// drawn on standard error; it came glued to it ("... bytes/s\e[KError:").
TEST(BridgeErrors, AnErrorAfterTheProgressLineStartsALineOfItsOwn) {
    ScratchDir dir;
    std::string text;
    for (int line = 10; line <= 20000; line += 10) {
        text += std::to_string(line) + " REM A LONG PROGRAM THAT THE BOARD NEVER ENDS\n";
    }
    write_file(dir.file("long.bas"), text);
    SimulatedBoard board;
    PtySession session({RAVLO_PATH, "--bridge", board.path(), "-n", "-d", dir.file("long.bas")});
    ASSERT_TRUE(session.wait_for("Downloading file...\r\n", 60)) << session.output();
    ASSERT_TRUE(session.wait_for(" bytes/s", 60)) << session.output();
    board.finish(SIGKILL);
    const PtyExit end = session.wait_exit(60);
    EXPECT_EQ(end.status, 1) << session.output();
    const std::string& shown = session.output();
    const size_t error = shown.find("Error: ");
    ASSERT_NE(error, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(error - 2, 2), "\r\n") << shown.substr(error - 40);
    // What it ended is the progress line, as far as it had come.
    const size_t line = shown.rfind("\r\n", error - 3);
    EXPECT_NE(shown.substr(line, error - line).find(" bytes/s"), std::string::npos) << shown.substr(line);
}

}  // namespace
