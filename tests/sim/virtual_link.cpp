#include "virtual_link.h"

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <cstdio>

#include "link/port.h"
#include "platform/console.h"
#include "platform/platform.h"

namespace {

int KeyPipe = -1;

bool MakePipe(int fds[2]) {
#ifdef _WIN32
    return _pipe(fds, 4096, _O_BINARY) == 0;
#else
    return pipe(fds) == 0;
#endif
}

// Standard input becomes a pipe that the tests write keys into.
class KeyboardEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        int fds[2];
        ASSERT_TRUE(MakePipe(fds));
        ASSERT_GE(dup2(fds[0], STDIN_FILENO), 0);
        close(fds[0]);
        KeyPipe = fds[1];
        console_start();
    }
};

const auto* const Environment = ::testing::AddGlobalTestEnvironment(new KeyboardEnvironment);

}  // namespace

void type_keys(const std::string& keys) {
    ASSERT_EQ(write(KeyPipe, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

void VirtualLinkTest::power_on(const VirtualPcOptions& options) {
    virtual_pc_power_on(options);
    data_port = 0;
    WaitDelay = 1;
    testing::internal::CaptureStdout();
    SetInitPort();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Parallel port 1 is located at 378h.\n");
}

void VirtualLinkTest::power_on_phase(int phase, int ack_delay) {
    VirtualPcOptions options;
    options.device.phase = phase;
    options.device.ack_delay = ack_delay;
    options.device.ideal = true;
    power_on(options);
}

void VirtualLinkTest::SetUp() {
    // No key of an earlier test is left waiting.
    while (kbhit()) {
        getch();
    }
}

void VirtualLinkTest::TearDown() {
    virtual_pc_power_on(VirtualPcOptions{});
}
