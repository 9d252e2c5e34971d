// The GameBoy's serial port with an external clock: an 8-bit shift register
// that moves one bit out on each falling clock edge and one bit in on each
// rising edge, most significant bit first.
//
// The timed port keeps the hardware's time as well. The eighth rising edge
// ends the transfer and raises the serial interrupt; from then on the port
// ignores every clock edge (no shift, no bit counted) and serial out keeps
// the last bit it drove, until the interpreter's handler has taken the byte,
// loaded the next one and started the port again, a re-arm time plus a
// jitter later; now and then (a chance per byte) the handler waits behind
// another interrupt and the port is started a busy time later instead.
// Started again while the clock is low, it drives the new byte's bit 7 at
// once and the next rising edge counts. A clock phase, low or
// high, shorter than the hardware's minimum of about 1 us is counted as a
// timing violation (the edge still counts). The instant port takes every
// edge however soon it comes, and keeps no time.
#pragma once

#include <cstdint>

namespace gameboy {

// How a timed port keeps the hardware's time: after a byte it is started
// again rearm_ns later plus a jitter from 0 to jitter_ns, or busy_ns later
// plus the jitter with a chance of busy_ppm in a million; the jitter and the
// busy bytes are drawn from seed.
struct SerialTiming {
    uint64_t rearm_ns = 0;
    uint64_t jitter_ns = 0;
    uint64_t busy_ppm = 0;
    uint64_t busy_ns = 0;
    uint64_t seed = 0;
};

class SerialPort {
public:
    // The instant port at power-on, `phase` bits (0 to 7) into its first
    // byte, an idle byte of which those bits have already gone out.
    explicit SerialPort(int phase);
    // The timed port at power-on, as phase leaves it.
    SerialPort(int phase, const SerialTiming& timing);

    // The shortest clock phase the hardware takes, in nanoseconds.
    static constexpr uint64_t MinPhaseNs = 1000;

    // A level of the clock line at time ns (nanoseconds on a clock that never
    // goes back; the instant port ignores it). Returns true when the edge
    // completed a byte: received() then holds it, and load() must give the
    // next one. A level equal to the previous one is no edge and does
    // nothing.
    bool clock(bool high, uint64_t ns = 0) {
        advance_to(ns);
        if (high == clock_high_) {
            return false;
        }
        clock_high_ = high;
        if (timed_) {
            if (ns < last_edge_ns_ + MinPhaseNs && edges_ != 0) {
                violations_++;
            }
            last_edge_ns_ = ns > last_edge_ns_ ? ns : last_edge_ns_;
            edges_++;
            if (!armed_) {
                if (high) {
                    missed_++;
                    if (busy_ && !busy_slipped_) {
                        busy_slipped_ = true;
                        busy_slips_++;
                    }
                }
                return false;
            }
        }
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
        if (timed_) {
            armed_ = false;
            const uint64_t wait = jitter();
            busy_ = busy();
            busy_slipped_ = false;
            busy_rearms_ += busy_ ? 1 : 0;
            rearm_at_ = ns + (busy_ ? busy_ns_ : rearm_ns_) + wait;
        }
        return true;
    }

    // Time passes up to ns: a port whose re-arm time has come is started.
    void advance_to(uint64_t ns) {
        if (!armed_ && ns >= rearm_at_) {
            rearm();
        }
    }

    void serial_in(bool high) { in_high_ = high; }
    bool serial_out() const { return out_high_; }
    bool clock_line() const { return clock_high_; }

    // Whether clock edges count; and the time the port was last started
    // again (0 before the first time).
    bool armed() const { return armed_; }
    uint64_t armed_at() const { return armed_at_; }
    bool keeps_time() const { return timed_; }

    // The byte the last completed exchange brought in.
    uint8_t received() const { return incoming_; }

    // The byte to shift out from the next falling edge on; a timed port
    // drives nothing of it before it is started again.
    void load(uint8_t byte) { outgoing_ = byte; }

    uint64_t pulses_missed() const { return missed_; }          // rising edges while not armed
    uint64_t timing_violations() const { return violations_; }  // phases shorter than MinPhaseNs
    uint64_t busy_rearms() const { return busy_rearms_; }        // re-arms that took the busy time
    uint64_t busy_slips() const { return busy_slips_; }          // those during which pulses were missed

private:
    void rearm();
    uint64_t random();
    uint64_t jitter();
    bool busy();

    uint8_t outgoing_;
    uint8_t incoming_ = 0;
    int bits_;
    bool clock_high_ = true;  // the clock line idles high
    bool in_high_ = false;
    bool out_high_;

    bool timed_ = false;
    bool armed_ = true;
    uint64_t rearm_ns_ = 0;
    uint64_t jitter_ns_ = 0;
    uint64_t busy_ppm_ = 0;
    uint64_t busy_ns_ = 0;
    uint64_t random_ = 0;  // the generator state of the jitter and the busy bytes
    uint64_t rearm_at_ = 0;
    uint64_t armed_at_ = 0;
    uint64_t last_edge_ns_ = 0;
    uint64_t edges_ = 0;
    uint64_t missed_ = 0;
    uint64_t violations_ = 0;
    bool busy_ = false;          // the re-arm under way takes the busy time
    bool busy_slipped_ = false;  // and a pulse has been missed during it
    uint64_t busy_rearms_ = 0;
    uint64_t busy_slips_ = 0;
};

}  // namespace gameboy
