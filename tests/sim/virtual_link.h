// In-process access to the link against the virtual GameBoy: a fresh
// virtual PC per test, and keys fed through a pipe on standard input as a
// script would feed them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gameboy/gameboy.h"
#include "platform/sim/virtual_pc.h"

// Writes keys to the program's standard input.
void type_keys(const std::string& keys);

class VirtualLinkTest : public ::testing::Test {
protected:
    // Powers a virtual PC on and puts the port into its starting state, as
    // the command line does before an action; WaitDelay 1 keeps it quick,
    // with the instant device (options.device.ideal) that power_on_phase
    // asks for.
    void power_on(const VirtualPcOptions& options);
    void power_on_phase(int phase, int ack_delay = 3);
    void SetUp() override;
    void TearDown() override;

    gameboy::GameBoy& device() { return virtual_gameboy(); }
};
