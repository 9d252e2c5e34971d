// The PC's end of the cable for the virtual GameBoy's tests: it clocks the
// parallel port's registers in the order the PC's byte exchange does (per
// bit: control 1, data bit, control 0, read status; one extra pulse ahead of
// the byte while out of step) and runs the PC's lock and waits on top. Each
// register access comes a fixed time after the one before, as on a port whose
// accesses take that long and a PC that does not spin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device_options.h"
#include "gameboy/gameboy.h"
#include "gameboy/parallel_cable.h"

namespace gameboy_test {

constexpr uint8_t Idle = 0x80;
constexpr uint8_t Attention = 0x40;
constexpr uint8_t Ack = 0x01;

// What the device sent from sent()[from] on: no idle bytes, no
// acknowledgements.
std::string Printed(const gameboy::GameBoy& device, size_t from = 0);

class PcSide {
public:
    // Puts the data register into the PC's starting state (0xFE); accesses
    // come ns_per_access apart, from the cable's present time on.
    explicit PcSide(gameboy::ParallelCable& cable, uint64_t ns_per_access = 1000);

    // The data register back to its starting state, as the PC does before
    // every action: bit 0, which the extra pulse carries, low.
    void set_init_port();

    // One byte each way; with lock false, one extra pulse goes first.
    uint8_t exchange(bool lock, uint8_t out);

    // Unlocked exchanges of idle bytes until one reads back idle, then
    // locked ones until five in a row have: the PC's framing search.
    // Returns the exchanges it took, or -1 after limit.
    int find_framing(int limit = 1000);

    // The number of the exchange of the last search, counted from 1, in
    // which it first read an idle byte back; 0 when none did.
    int first_idle_at() const { return first_idle_at_; }

    // Sends out once, then idle until an acknowledgement 0x01 arrives (one
    // in the sending exchange counts). Returns the exchanges it took, or -1
    // after limit.
    int send_and_wait(uint8_t out, int limit = 100000);

    // Idle until 0x01 arrives; exchanges taken, or -1 after limit.
    int wait_ack(int limit = 100000);

    // Framing, attention and ready, as the PC does before every action.
    // True when it got through within the limits.
    bool serial_lock();

    // Types each byte of text, waiting for each one's acknowledgement.
    bool type(const std::string& text);

    // count idle exchanges, locked.
    void idle(int count);

    const std::vector<uint8_t>& heard() const { return heard_; }  // every byte received
    int exchanges() const { return static_cast<int>(heard_.size()); }
    uint64_t pulses() const { return pulses_; }                   // clock pulses given

    // The time of the latest access.
    uint64_t now() const { return now_; }

private:
    void pulse();
    uint64_t tick() { return now_ += ns_per_access_; }

    gameboy::ParallelCable& cable_;
    const uint64_t ns_per_access_;
    uint64_t now_;
    uint8_t data_value_ = 0xFE;
    std::vector<uint8_t> heard_;
    uint64_t pulses_ = 0;
    int first_idle_at_ = 0;
};

}  // namespace gameboy_test
