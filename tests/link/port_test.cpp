// Port setup: the lookup, the starting state of the data register, the spin.
#include <gtest/gtest.h>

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

TEST(PortSetup, MissingPortEndsTheProgramWithoutTouchingAnyPort) {
    Recorder.reset();
    EXPECT_EXIT(
        {
            init_port(2);
            if (!Recorder.accesses.empty()) exit(2);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(init_port(-3), testing::ExitedWithCode(1), "");
}

}  // namespace
