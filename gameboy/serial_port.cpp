#include "serial_port.h"

#include <algorithm>

#include "codes.h"

namespace gameboy {

SerialPort::SerialPort(int phase) {
    phase = std::clamp(phase, 0, 7);
    bits_ = phase;
    outgoing_ = static_cast<uint8_t>(LinkIdle << phase);
    // The line holds the last bit driven; before any, it rests high.
    out_high_ = phase == 0 || ((LinkIdle >> (8 - phase)) & 1) != 0;
}

SerialPort::SerialPort(int phase, const SerialTiming& timing) : SerialPort(phase) {
    timed_ = true;
    rearm_ns_ = timing.rearm_ns;
    jitter_ns_ = timing.jitter_ns;
    busy_ppm_ = timing.busy_ppm;
    busy_ns_ = timing.busy_ns;
    random_ = timing.seed;
}

void SerialPort::rearm() {
    armed_ = true;
    armed_at_ = rearm_at_;
    if (!clock_high_) {
        // Started while the clock is low: the new byte's first bit goes out
        // now, and the coming rising edge samples serial in for it.
        out_high_ = (outgoing_ & 0x80) != 0;
        outgoing_ = static_cast<uint8_t>(outgoing_ << 1);
    }
}

uint64_t SerialPort::random() {
    // splitmix64: the same seed gives the same draws everywhere.
    random_ += 0x9E3779B97F4A7C15u;
    uint64_t z = random_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// Each draws from the generator only when it is asked for, so that a run
// without busy bytes has the jitters it always had for its seed.
uint64_t SerialPort::jitter() {
    return jitter_ns_ == 0 ? 0 : random() % (jitter_ns_ + 1);
}

bool SerialPort::busy() {
    return busy_ppm_ != 0 && random() % 1000000 < busy_ppm_;
}

}  // namespace gameboy
