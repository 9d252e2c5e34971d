// The ending signals held while an action types, with real signals in a
// child process each: the first is kept and told once, the end of the hold
// ends the process by it, a second one ends it at once, and a signal the
// program was started with ignored stays ignored.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"

namespace {

TEST(HeldSignals, TheFirstIsToldOnceAndEndsTheProcessWhenTheHoldEnds) {
    EXPECT_EXIT(
        {
            hold_ending_signals(true);
            raise(SIGTERM);
            const bool told = ending_signal_came();
            const bool again = ending_signal_came();
            fprintf(stderr, "told %d again %d\n", told, again);
            hold_ending_signals(false);
            _exit(3);
        },
        testing::KilledBySignal(SIGTERM), "told 1 again 0");
}

TEST(HeldSignals, ASecondOneEndsTheProcessAtOnce) {
    EXPECT_EXIT(
        {
            hold_ending_signals(true);
            raise(SIGTERM);
            fprintf(stderr, "held\n");
            raise(SIGINT);
            _exit(3);
        },
        testing::KilledBySignal(SIGINT), "held");
}

TEST(HeldSignals, WithoutASignalTheHoldEndsWithNothingAndTheSignalsAreAsBefore) {
    EXPECT_EXIT(
        {
            hold_ending_signals(true);
            const bool told = ending_signal_came();
            hold_ending_signals(false);
            fprintf(stderr, "told %d\n", told);
            raise(SIGHUP);  // its default again
            _exit(3);
        },
        testing::KilledBySignal(SIGHUP), "told 0");
}

TEST(HeldSignals, AnIgnoredSignalStaysIgnoredAndAWriteFailureIsNotHeld) {
    EXPECT_EXIT(
        {
            signal(SIGUSR1, SIG_IGN);
            hold_ending_signals(true);
            raise(SIGUSR1);
            fprintf(stderr, "ignored, told %d\n", ending_signal_came());
            raise(SIGPIPE);
            _exit(3);
        },
        testing::KilledBySignal(SIGPIPE), "ignored, told 0");
}

}  // namespace
