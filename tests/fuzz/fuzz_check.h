// The checks of a fuzz target. Under libFuzzer a failed check prints what
// failed and aborts, so that libFuzzer keeps the input that did it; in the
// replay test of the seed corpus it is a test failure, and the test goes on
// with the next file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef RAVLO_FUZZ_REPLAY
#include <gtest/gtest.h>
#define FUZZ_CHECK(condition, message)                                         \
    do {                                                                       \
        if (!(condition)) {                                                    \
            ADD_FAILURE() << #condition << ": " << std::string(message);       \
        }                                                                      \
    } while (0)
#else
#define FUZZ_CHECK(condition, message)                                         \
    do {                                                                       \
        if (!(condition)) {                                                    \
            fprintf(stderr, "check failed: %s: %s\n", #condition,              \
                    std::string(message).c_str());                             \
            abort();                                                           \
        }                                                                      \
    } while (0)
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
