#include "gameboy/parallel_cable.h"

#include "gameboy/gameboy.h"
#include "gameboy/vcd_trace.h"

namespace gameboy {

namespace {

// The status lines this cable leaves alone: bits 0 to 2 read 1, /ERROR,
// SELECT and PAPER-OUT float high, BUSY reads 0 through the port's inverter;
// bit 6 is /ACK, the GameBoy's serial out.
constexpr uint8_t UnconnectedStatus = 0x3F;
constexpr uint8_t AckBit = 0x40;

}  // namespace

ParallelCable::ParallelCable(GameBoy* device) : device_(device) {
    if (device_ != nullptr) {
        clock_high_ = device_->clock_line();
        timed_ = device_->keeps_time();
    }
}

void ParallelCable::wait_for_rearm() {
    device_->advance_to(now_ns_);
    if (device_->armed()) {
        // Started again in the meantime; serial out may have changed then.
        waiting_ = false;
        report_device(device_->armed_at());
    }
}

void ParallelCable::report_device(uint64_t ns) {
    if (trace_ == nullptr) {
        return;
    }
    trace_->armed(device_->armed(), ns);
    trace_->data_from_gameboy(device_->serial_out(), ns);
}

void ParallelCable::write_data(uint8_t value, uint64_t ns) {
    settle(ns);
    const bool high = (value & 1) != 0;
    if (high == data_high_) {
        return;
    }
    data_high_ = high;
    if (device_ != nullptr) {
        device_->serial_in(high);
    }
    if (trace_ != nullptr) {
        trace_->data_to_gameboy(high, now_ns_);
    }
}

void ParallelCable::write_control(uint8_t value, uint64_t ns) {
    settle(ns);
    // /STROBE is inverted: bit 0 set pulls the clock line low.
    const bool high = (value & 1) == 0;
    if (high == clock_high_) {
        return;
    }
    clock_high_ = high;
    // The trace shows the wire, including a pulse the device misses.
    if (trace_ != nullptr) {
        trace_->clock(high, now_ns_);
    }
    if (device_ == nullptr) {
        return;
    }
    if (slipping_) {
        // The rising edge of the pulse the device missed.
        slipping_ = false;
        slip_exchange_ = 0;
        return;
    }
    if (!high && slip_exchange_ != 0 && device_->exchanges() + 1 == slip_exchange_) {
        slipping_ = true;
        return;
    }
    device_->clock(high, now_ns_);
    if (timed_) {
        waiting_ = !device_->armed();
    }
    if (trace_ != nullptr) {
        report_device(now_ns_);
    }
}

uint8_t ParallelCable::read_status(uint64_t ns) {
    settle(ns);
    const bool out = device_ == nullptr || device_->serial_out();
    return out ? (UnconnectedStatus | AckBit) : UnconnectedStatus;
}

void ParallelCable::slip_at(uint64_t exchange) {
    slip_exchange_ = exchange;
    slipping_ = false;
}

void ParallelCable::trace_to(VcdTrace* trace) {
    trace_ = trace;
    if (trace_ == nullptr) {
        return;
    }
    trace_->clock(clock_high_, now_ns_);
    trace_->data_to_gameboy(data_high_, now_ns_);
    if (device_ != nullptr) {
        report_device(now_ns_);
    } else {
        trace_->data_from_gameboy(true, now_ns_);
    }
}

}  // namespace gameboy
