// The GameBoy's serial port with an external clock: an 8-bit shift register
// that moves one bit out on each falling clock edge and one bit in on each
// rising edge, most significant bit first.
#pragma once

#include <cstdint>

namespace gameboy {

class SerialPort {
public:
    // The port at power-on, `phase` bits (0 to 7) into its first byte, an
    // idle byte of which those bits have already gone out.
    explicit SerialPort(int phase);

    // A level of the clock line. Returns true when the edge completed a
    // byte: received() then holds it, and load() must give the next one
    // before the next falling edge. A level equal to the previous one is no
    // edge and does nothing.
    bool clock(bool high) {
        if (high == clock_high_) {
            return false;
        }
        clock_high_ = high;
        if (!high) {
            out_high_ = (outgoing_ & 0x80) != 0;
            outgoing_ = static_cast<uint8_t>(outgoing_ << 1);
            return false;
        }
        incoming_ = static_cast<uint8_t>((incoming_ << 1) | (in_high_ ? 1 : 0));
        if (++bits_ < 8) {
            return false;
        }
        bits_ = 0;
        return true;
    }

    void serial_in(bool high) { in_high_ = high; }
    bool serial_out() const { return out_high_; }
    bool clock_line() const { return clock_high_; }

    // The byte the last completed exchange brought in.
    uint8_t received() const { return incoming_; }

    // The byte to shift out from the next falling edge on.
    void load(uint8_t byte) { outgoing_ = byte; }

private:
    uint8_t outgoing_;
    uint8_t incoming_ = 0;
    int bits_;
    bool clock_high_ = true;  // the clock line idles high
    bool in_high_ = false;
    bool out_high_;
};

}  // namespace gameboy
