// The cable between a PC's parallel printer port and the GameBoy's link port,
// seen from the PC's three registers:
//   control bit 0 -> /STROBE (pin 1, inverted by the port) -> GameBoy clock
//   data bit 0    -> D0 (pin 2)                            -> GameBoy serial in
//   status bit 6  <- /ACK (pin 10)                         <- GameBoy serial out
// Writing 1 to control bit 0 pulls the clock low (falling edge), writing 0
// lets it rise; only bit 0 counts, and a write that repeats the level is no
// edge. The other status bits read as an idle printer port's: 0x9F with the
// GameBoy's bit 6 in.
#pragma once

#include <cstdint>

namespace gameboy {

class GameBoy;
class VcdTrace;

class ParallelCable {
public:
    // device may be null: nothing on the cable, serial out floats high.
    explicit ParallelCable(GameBoy* device);

    void write_data(uint8_t value);
    void write_control(uint8_t value);
    uint8_t read_status() const;

    // A glitch: the device misses one clock pulse (the first of the exchange,
    // both its edges) during its exchange number `exchange`, counted from 1
    // at power-on (the one under way while exchanges() is exchange - 1), so
    // its framing falls one bit behind; 0 for none.
    void slip_at(uint64_t exchange);

    // Records the three lines as they are on the wire (a pulse the device
    // misses is there too) while the trace lives; null stops recording.
    // Reports the lines' present levels at once.
    void trace_to(VcdTrace* trace);

private:
    GameBoy* device_;
    VcdTrace* trace_ = nullptr;
    uint64_t slip_exchange_ = 0;
    bool slipping_ = false;
    bool clock_high_ = true;
    bool data_high_ = false;
    bool out_high_ = true;  // serial out as last reported to the trace
};

}  // namespace gameboy
