#include "gameboy/gameboy.h"

#include <limits>
#include <utility>

#include "gameboy/interpreter.h"
#include "gameboy/link_codes.h"
#include "gameboy/link_firmware.h"
#include "gameboy/output_tap.h"
#include "gameboy/serial_port.h"

namespace gameboy {

namespace {

// Bytes the transmit queue may hold before the running program waits.
constexpr size_t OutputRoom = 64;
// The work a program may do once the cable is quiet, before it is broken
// off: far more than any listing needs to reach its first INPUT.
constexpr uint64_t QuietStatements = 5000000;

}  // namespace

struct GameBoy::Impl {
    Impl(const Options& options, const Memory& memory)
        : port(options),
          firmware(options.ack_delay),
          output(firmware, screen, transcript, options.keep_transcript),
          interpreter(memory, output),
          keep_history(options.keep_history) {
        // The power-on byte is the first one sent.
        if (keep_history) {
            sent.push_back(LinkIdle);
        }
        interpreter.power_on();
    }

    void complete_exchange() {
        const uint8_t in = port.received();
        exchanges++;
        if (keep_history) {
            received.push_back(in);
        }
        firmware.hold_keys(!interpreter.takes_keys());
        firmware.allow_break(interpreter.busy());
        const int key = firmware.receive(in);
        if (firmware.took_key()) {
            const int buffered = firmware.buffered_key();
            if (buffered >= LinkFirmware::Extended) {
                keys_buffered.push_back('\0');
            }
            keys_buffered.push_back(static_cast<char>(buffered & 0xFF));
        }
        // The program waits while its output fills the transmit queue.
        const size_t queued = firmware.queued();
        const size_t room = queued < OutputRoom ? OutputRoom - queued : 0;
        interpreter.set_output_room(room);
        if (firmware.take_break()) {
            keys_interpreted.push_back(static_cast<char>(KeyBreak));
            interpreter.break_key();
            firmware.acknowledge();
        }
        if (key >= 0) {
            take(key);
        } else if (interpreter.running() && room > 0 && firmware.settled()) {
            interpreter.run_slice(Interpreter::SliceStatements, room);
        }
        const uint8_t next = firmware.next_byte();
        port.load(next);
        if (keep_history) {
            sent.push_back(next);
        }
        if (observer) {
            // Held aside while it runs, so that it may replace or remove
            // itself (or clock the device: exchanges it completes from
            // inside are not observed).
            std::function<void(uint8_t, uint8_t)> running;
            running.swap(observer);
            const uint64_t generation = observer_generation;
            running(in, next);
            if (observer_generation == generation) {
                observer.swap(running);
            }
        }
    }

    // One key to the interpreter, and its acknowledgement after the output
    // it caused.
    void take(int key) {
        if (key >= LinkFirmware::Extended) {
            keys_interpreted.push_back('\0');
            keys_interpreted.push_back(static_cast<char>(key - LinkFirmware::Extended));
            interpreter.extended_key(static_cast<uint8_t>(key - LinkFirmware::Extended));
        } else {
            keys_interpreted.push_back(static_cast<char>(key));
            interpreter.key(static_cast<uint8_t>(key));
        }
        firmware.acknowledge();
    }

    void run_while_cable_quiet() {
        interpreter.set_output_room(std::numeric_limits<size_t>::max());
        const uint64_t start = interpreter.statements();
        for (;;) {
            if (interpreter.running()) {
                if (interpreter.statements() - start >= QuietStatements) {
                    interpreter.break_key();
                    return;
                }
                interpreter.run_slice(Interpreter::SliceStatements, std::numeric_limits<size_t>::max());
            } else {
                const int key = firmware.take_key();
                if (key < 0) {
                    return;
                }
                take(key);
            }
        }
    }

    SerialPort port;
    LinkFirmware firmware;
    Screen screen;
    std::string transcript;
    OutputTap output;
    Interpreter interpreter;
    const bool keep_history;

    uint64_t exchanges = 0;
    std::vector<uint8_t> received;
    std::vector<uint8_t> sent;
    std::string keys_interpreted;
    std::string keys_buffered;
    std::function<void(uint8_t, uint8_t)> observer;
    uint64_t observer_generation = 0;  // counts on_exchange() calls
};

GameBoy::GameBoy(const Options& options, const Memory& memory)
    : impl_(std::make_unique<Impl>(options, memory)) {}

GameBoy::~GameBoy() = default;

void GameBoy::clock(bool high, uint64_t ns) {
    if (impl_->port.clock(high, ns)) {
        // The handler's work, done at once here; the timed port still takes
        // no edge before its re-arm time.
        impl_->complete_exchange();
    }
}

void GameBoy::advance_to(uint64_t ns) {
    impl_->port.advance_to(ns);
}

bool GameBoy::armed() const {
    return impl_->port.armed();
}

bool GameBoy::keeps_time() const {
    return impl_->port.keeps_time();
}

uint64_t GameBoy::armed_at() const {
    return impl_->port.armed_at();
}

uint64_t GameBoy::pulses_missed() const {
    return impl_->port.pulses_missed();
}

uint64_t GameBoy::timing_violations() const {
    return impl_->port.timing_violations();
}

uint64_t GameBoy::busy_rearms() const {
    return impl_->port.busy_rearms();
}

uint64_t GameBoy::busy_slips() const {
    return impl_->port.busy_slips();
}

void GameBoy::serial_in(bool high) {
    impl_->port.serial_in(high);
}

bool GameBoy::serial_out() const {
    return impl_->port.serial_out();
}

bool GameBoy::clock_line() const {
    return impl_->port.clock_line();
}

uint64_t GameBoy::exchanges() const {
    return impl_->exchanges;
}

const std::vector<uint8_t>& GameBoy::received() const {
    return impl_->received;
}

const std::vector<uint8_t>& GameBoy::sent() const {
    return impl_->sent;
}

const std::string& GameBoy::keys_interpreted() const {
    return impl_->keys_interpreted;
}

const std::string& GameBoy::keys_buffered() const {
    return impl_->keys_buffered;
}

const Memory& GameBoy::memory() const {
    return impl_->interpreter.memory();
}

bool GameBoy::ready() const {
    return impl_->firmware.ready();
}

const Screen& GameBoy::screen() const {
    return impl_->screen;
}

const std::string& GameBoy::transcript() const {
    return impl_->transcript;
}

uint64_t GameBoy::statements() const {
    return impl_->interpreter.statements();
}

void GameBoy::run_while_cable_quiet() {
    impl_->run_while_cable_quiet();
}

void GameBoy::on_exchange(std::function<void(uint8_t received, uint8_t next)> observer) {
    impl_->observer = std::move(observer);
    impl_->observer_generation++;
}

}  // namespace gameboy
