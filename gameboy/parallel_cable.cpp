#include "gameboy/parallel_cable.h"

#include "gameboy/gameboy.h"
#include "gameboy/vcd_trace.h"

namespace gameboy {

namespace {

// An idle printer port's status lines: bits 0 to 2 unused (1), /ERROR 1,
// SELECT 1, PAPER-OUT 0, BUSY 1 (it reads inverted: not busy); bit 6 is
// /ACK, the GameBoy's serial out.
constexpr uint8_t IdleStatus = 0x9F;
constexpr uint8_t AckBit = 0x40;

}  // namespace

ParallelCable::ParallelCable(GameBoy* device) : device_(device) {
    if (device_ != nullptr) {
        clock_high_ = device_->clock_line();
        out_high_ = device_->serial_out();
    }
}

void ParallelCable::write_data(uint8_t value) {
    const bool high = (value & 1) != 0;
    if (high == data_high_) {
        return;
    }
    data_high_ = high;
    if (device_ != nullptr) {
        device_->serial_in(high);
    }
    if (trace_ != nullptr) {
        trace_->data_to_gameboy(high);
    }
}

void ParallelCable::write_control(uint8_t value) {
    // /STROBE is inverted: bit 0 set pulls the clock line low.
    const bool high = (value & 1) == 0;
    if (high == clock_high_) {
        return;
    }
    clock_high_ = high;
    // The trace shows the wire, including a pulse the device misses.
    if (trace_ != nullptr) {
        trace_->clock(high);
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
    device_->clock(high);
    if (trace_ != nullptr) {
        const bool out = device_->serial_out();
        if (out != out_high_) {
            out_high_ = out;
            trace_->data_from_gameboy(out);
        }
    }
}

uint8_t ParallelCable::read_status() const {
    const bool out = device_ == nullptr || device_->serial_out();
    return out ? (IdleStatus | AckBit) : IdleStatus;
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
    if (device_ != nullptr) {
        out_high_ = device_->serial_out();
        trace_->clock(device_->clock_line());
    } else {
        out_high_ = true;
        trace_->clock(clock_high_);
    }
    trace_->data_to_gameboy(data_high_);
    trace_->data_from_gameboy(out_high_);
}

}  // namespace gameboy
