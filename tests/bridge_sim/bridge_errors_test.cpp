// What ravlo --bridge says when the board cannot be used: each failure its
// own message, saying what to do, and exit status 1.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "bridge/protocol.h"
#include "child_process.h"
#include "messages.h"

namespace {

// A pseudo-terminal standing in for a board: with answer_magic set, it
// answers every frame as a version answer with that magic and version, as a
// board with another firmware of the same framing (or an older one of ours)
// would; without, it answers nothing.
class FakeBoard {
public:
    explicit FakeBoard(const char* answer_magic, uint8_t version = BRIDGE_PROTOCOL_VERSION)
        : magic_(answer_magic), version_(version) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        grantpt(master_);
        unlockpt(master_);
        path_ = ptsname(master_);
        slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
        termios raw{};
        tcgetattr(slave_, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave_, TCSANOW, &raw);
        thread_ = std::thread([this] { Serve(); });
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

}  // namespace
