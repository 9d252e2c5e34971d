// Port setup: the lookup, the starting state of the data register, the spin.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "link/port.h"
#include "recording_platform.h"

namespace {

TEST(PortSetup, SetInitPortLooksUpPortOneOnceAndWritesTheStartingValue) {
    Recorder.reset();
    data_port = 0;
    WaitDelay = 1;
    testing::internal::CaptureStdout();
    SetInitPort();
    DataPortValue = 0x33;
    SetInitPort();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Parallel port 1 is located at 378h.\n");
    EXPECT_EQ(data_port, 0x378);
    EXPECT_EQ(status_port, 0x379);
    EXPECT_EQ(ctrl_port, 0x37A);
    EXPECT_EQ(DataPortValue, 0xFE);
    ASSERT_EQ(Recorder.accesses.size(), 2u);
    for (const PortAccess& access : Recorder.accesses) {
        EXPECT_TRUE(access.write);
        EXPECT_EQ(access.address, 0x378);
        EXPECT_EQ(access.value, 0xFE);
    }
}

// In a death test's child: standard output goes where the test can see it,
// and an exit after any port access exits with 2 instead.
void WatchTheExit() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    atexit([] {
        if (!Recorder.accesses.empty()) {
            _exit(2);
        }
    });
}

TEST(PortSetup, MissingPortEndsTheProgramWithoutTouchingAnyPort) {
    Recorder.reset();
    EXPECT_EXIT(
        {
            WatchTheExit();
            init_port(2);
        },
        testing::ExitedWithCode(1), "^Can't find address of parallel port 2\\.\\.\\.\n$");
    EXPECT_EXIT(
        {
            WatchTheExit();
            data_port = 0;
            init_port(-3);
        },
        testing::ExitedWithCode(1), "^Can't find address of parallel port -3\\.\\.\\.\n$");
}

}  // namespace
