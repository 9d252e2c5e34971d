/*
 * Clocks a ParallelCable register by register from the PC's end and stamps each access
 * ns_per_access_ later than the one before. All byte traffic runs through exchange(), which logs
 * what came in to heard_; the framing search, the waits and the typing are loops over it. The
 * device can answer only while it is clocked, so waiting means sending idle bytes. Lock before
 * typing: send_and_wait() always exchanges with lock true and never corrects the framing.
 */
#include "pc_side.h"

namespace gameboy_test {

namespace {

constexpr uint8_t StatusAckBit = 0x40;  // status bit 6: the GameBoy's serial out

}  // namespace

PcSide::PcSide(gameboy::ParallelCable& cable, uint64_t ns_per_access)
    : cable_(cable), ns_per_access_(ns_per_access), now_(cable.now()) {
    set_init_port();
}

void PcSide::set_init_port() {
    data_value_ = 0xFE;
    cable_.write_data(data_value_, tick());
}

void PcSide::pulse() {
    cable_.write_control(1, tick());
    cable_.write_control(0, tick());
    pulses_++;
}

uint8_t PcSide::exchange(bool lock, uint8_t out) {
    // The status is not read after this pulse, so one incoming bit is skipped and the PC's byte
    // boundary moves one bit along the device's stream.
    if (!lock) {
        pulse();
    }
    int received = 0;
    for (int bit = 0; bit < 8; bit++) {
        cable_.write_control(1, tick());
        data_value_ = static_cast<uint8_t>((data_value_ & 0xFE) | ((out >> 7) & 1));
        cable_.write_data(data_value_, tick());
        out = static_cast<uint8_t>(out << 1);
        cable_.write_control(0, tick());
        pulses_++;
        received = 2 * received + ((cable_.read_status(tick()) & StatusAckBit) != 0 ? 1 : 0);
    }
    heard_.push_back(static_cast<uint8_t>(received));
    return static_cast<uint8_t>(received);
}

int PcSide::find_framing(int limit) {
    bool lock = false;
    int in_a_row = 0;
    first_idle_at_ = 0;
    for (int used = 1; used <= limit; used++) {
        if (exchange(lock, Idle) == Idle) {
            if (first_idle_at_ == 0) {
                first_idle_at_ = used;
            }
            lock = true;
            // A miss clears the count but not first_idle_at_. With hits in exchanges 3 to 7, the
            // search returns 7 and first_idle_at_ is 3.
            if (++in_a_row == 5) {
                return used;
            }
        } else {
            lock = false;
            in_a_row = 0;
        }
    }
    return -1;
}

int PcSide::send_and_wait(uint8_t out, int limit) {
    for (int used = 1; used <= limit; used++) {
        if (exchange(true, out) == Ack) {
            return used;
        }
        out = Idle;
    }
    return -1;
}

int PcSide::wait_ack(int limit) {
    return send_and_wait(Idle, limit);
}

bool PcSide::serial_lock() {
    return find_framing() > 0 && send_and_wait(Attention) > 0 && wait_ack() > 0;
}

bool PcSide::type(const std::string& text) {
    for (const char c : text) {
        if (send_and_wait(static_cast<uint8_t>(c)) < 0) {
            return false;
        }
    }
    return true;
}

std::string Printed(const gameboy::GameBoy& device, size_t from) {
    std::string bytes;
    for (size_t i = from; i < device.sent().size(); i++) {
        const uint8_t b = device.sent()[i];
        // Dropped by value: a 0x80 or 0x01 that a program printed would vanish here too.
        if (b != Idle && b != Ack) {
            bytes.push_back(static_cast<char>(b));
        }
    }
    return bytes;
}

void PcSide::idle(int count) {
    for (int i = 0; i < count; i++) {
        exchange(true, Idle);
    }
}

}  // namespace gameboy_test
