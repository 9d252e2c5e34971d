// The cable between a PC's parallel printer port and the GameBoy's link port,
// seen from the PC's three registers:
//   control bit 0 -> /STROBE (pin 1, inverted by the port) -> GameBoy clock
//   data bit 0    -> D0 (pin 2)                            -> GameBoy serial in
//   status bit 6  <- /ACK (pin 10)                         <- GameBoy serial out
// Writing 1 to control bit 0 pulls the clock low (falling edge), writing 0
// lets it rise; only bit 0 counts, and a write that repeats the level is no
// edge. The cable joins no other status line: /ERROR (bit 3), SELECT (bit 4)
// and PAPER-OUT (bit 5) float high, BUSY (bit 7, which the port inverts)
// reads 0 and bits 0 to 2 read 1, so the status register reads 3Fh with the
// GameBoy's bit 6 in.
//
// Every access happens at a time, in nanoseconds of a clock that never goes
// back (the host's monotonic clock on a virtual PC): the GameBoy's time
// passes up to it first, then the access takes effect.
#pragma once

#include <cstdint>

namespace gameboy {

class GameBoy;
class VcdTrace;

class ParallelCable {
public:
    // device may be null: nothing on the cable, serial out floats high.
    explicit ParallelCable(GameBoy* device);

    // Register accesses at time ns; a time earlier than the latest access's
    // is taken as that one.
    void write_data(uint8_t value, uint64_t ns);
    void write_control(uint8_t value, uint64_t ns);
    uint8_t read_status(uint64_t ns);
    // The same at the latest access's time: no time passes (enough for the
    // instant device, which keeps no time).
    void write_data(uint8_t value) { write_data(value, now_ns_); }
    void write_control(uint8_t value) { write_control(value, now_ns_); }
    uint8_t read_status() { return read_status(now_ns_); }

    // The latest access's time.
    uint64_t now() const { return now_ns_; }

    // A glitch: the device misses one clock pulse (the first of the exchange,
    // both its edges) during its exchange number `exchange`, counted from 1
    // at power-on (the one under way while exchanges() is exchange - 1), so
    // its framing falls one bit behind; 0 for none.
    void slip_at(uint64_t exchange);

    // Records the three lines as they are on the wire (a pulse the device
    // misses is there too) and the device's armed state while the trace
    // lives; null stops recording. Reports the present levels at once.
    void trace_to(VcdTrace* trace);

private:
    // Lets the device's time pass up to ns.
    void settle(uint64_t ns) {
        if (ns > now_ns_) {
            now_ns_ = ns;
        }
        if (waiting_) {
            wait_for_rearm();
        }
    }
    void wait_for_rearm();
    // The device's serial out and armed state to the trace, as changed at ns.
    void report_device(uint64_t ns);

    GameBoy* device_;
    VcdTrace* trace_ = nullptr;
    uint64_t now_ns_ = 0;
    uint64_t slip_exchange_ = 0;
    bool slipping_ = false;
    bool timed_ = false;    // the device keeps time
    bool waiting_ = false;  // the device's port waits to be started again
    bool clock_high_ = true;
    bool data_high_ = false;
};

}  // namespace gameboy
