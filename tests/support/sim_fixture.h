// A test with a scratch folder that keeps a virtual GameBoy: the command
// line of the instant ravlo-sim with its state file and key log in it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_files.h"

class SimFixture : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string state = dir.file("gameboy.state");
    std::string keylog = dir.file("keys");

    // ravlo-sim's command line: the device's options, then args.
    std::vector<std::string> sim(std::vector<std::string> args) {
        args.insert(args.begin(), {RAVLO_SIM_PATH, "--ideal", "--state", state, "--keylog", keylog});
        return args;
    }
};
