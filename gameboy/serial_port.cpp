#include "gameboy/serial_port.h"

#include <algorithm>

#include "gameboy/link_codes.h"

namespace gameboy {

SerialPort::SerialPort(int phase) {
    phase = std::clamp(phase, 0, 7);
    bits_ = phase;
    outgoing_ = static_cast<uint8_t>(LinkIdle << phase);
    // The line holds the last bit driven; before any, it rests high.
    out_high_ = phase == 0 || ((LinkIdle >> (8 - phase)) & 1) != 0;
}

}  // namespace gameboy
