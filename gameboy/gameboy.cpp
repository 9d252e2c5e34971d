#include "gameboy/gameboy.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "codes.h"
#include "interpreter.h"
#include "link_firmware.h"
#include "output_tap.h"
#include "serial_port.h"

namespace gameboy {

namespace {

// Bytes the transmit queue may hold before the running program waits.
constexpr size_t OutputRoom = 64;
// The most statements between two looks at the host's clock while a time
// bound runs; after a statement that took long the next look comes at once.
constexpr uint32_t MostStatementsUnclocked = 64;
constexpr uint64_t ShortStatementsNs = 50000;

uint64_t HostNs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The serial port that options ask for: their phase, instant when they are
// ideal, else timed with their re-arm time, jitter, busy bytes and seed.
SerialPort PortFor(const Options& options) {
    if (options.ideal) {
        return SerialPort(options.phase);
    }
    return SerialPort(options.phase, SerialTiming{options.rearm_ns, options.jitter_ns, options.busy_ppm,
                                                  options.busy_ns, options.seed});
}

size_t RoomLeft(size_t queued, size_t size) {
    return queued < size ? size - queued : 0;
}

}  // namespace

struct GameBoy::Impl {
    Impl(const Options& options, const Memory& memory)
        : port(PortFor(options)),
          firmware(options.ack_delay),
          output(firmware, screen, transcript, options.keep_transcript),
          interpreter(memory, output),
          keep_history(options.keep_history),
          slice_ns(options.slice_ns),
          quiet_ns(options.quiet_ns) {
        // The power-on byte is the first one sent.
        if (keep_history) {
            sent.push_back(LinkIdle);
        }
        interpreter.set_poll([this] { return poll(); });
        interpreter.power_on();
    }

    // The host's time bound for what the interpreter does next: bound_ns
    // from now, or none for 0. A slice's ends before the next statement; a
    // final one (the quiet run's) inside a statement under way too, which
    // is then broken off.
    void time_from_now(uint64_t bound_ns, bool final = false) {
        last_look = HostNs();
        deadline = bound_ns == 0 ? 0 : last_look + bound_ns;
        deadline_final = final;
        unclocked = 0;
        stride = 1;
    }

    bool time_is_up() const { return deadline != 0 && HostNs() >= deadline; }

    basic::Engine::Poll poll() {
        if (stop_asked && stop_asked()) {
            stopping = true;
            return basic::Engine::Poll::Stop;
        }
        if (deadline == 0 || ++unclocked < stride) {
            return basic::Engine::Poll::Go;
        }
        const uint64_t now = HostNs();
        if (now >= deadline) {
            return deadline_final ? basic::Engine::Poll::Stop : basic::Engine::Poll::Yield;
        }
        // Quick statements are clocked less often, slow ones every time.
        stride = now - last_look < ShortStatementsNs ? std::min(stride * 2, MostStatementsUnclocked) : 1;
        last_look = now;
        unclocked = 0;
        return basic::Engine::Poll::Go;
    }

    // A key whose command goes on (a listing) is acknowledged when it is done.
    void acknowledge_when_done() {
        if (acknowledgement_owed && !interpreter.listing()) {
            acknowledgement_owed = false;
            firmware.acknowledge();
        }
    }

    void complete_exchange() {
        time_from_now(slice_ns);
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
            acknowledge_when_done();
            firmware.acknowledge();
        }
        if (key >= 0) {
            take(key);
        } else if (interpreter.running() && room > 0 && firmware.settled() && !stopping) {
            interpreter.run_slice(Interpreter::SliceStatements, room);
            acknowledge_when_done();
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
        if (interpreter.listing()) {
            acknowledgement_owed = true;
        } else {
            firmware.acknowledge();
        }
    }

    void run_while_cable_quiet() {
        if (quiet_ns == 0) {
            return;
        }
        time_from_now(quiet_ns, true);
        while (!stopping) {
            const size_t room = RoomLeft(firmware.queued(), QuietRoom);
            interpreter.set_output_room(room);
            if (interpreter.running()) {
                if (time_is_up()) {
                    interpreter.break_key();
                    acknowledge_when_done();
                    return;
                }
                if (room == 0) {
                    return;  // it waits for the link
                }
                interpreter.run_slice(Interpreter::SliceStatements, room);
                acknowledge_when_done();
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
    const uint64_t slice_ns;
    const uint64_t quiet_ns;

    std::function<bool()> stop_asked;
    bool stopping = false;            // the host asked to stop
    uint64_t deadline = 0;            // the host's time bound, 0 for none
    bool deadline_final = false;      // the bound breaks off a statement under way
    uint64_t last_look = 0;           // when the poll last read the clock
    uint32_t unclocked = 0;           // statements since then
    uint32_t stride = 1;              // statements between two reads
    bool acknowledgement_owed = false;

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

size_t GameBoy::transmit_queued() const {
    return impl_->firmware.queued();
}

void GameBoy::run_while_cable_quiet() {
    impl_->run_while_cable_quiet();
}

void GameBoy::stop_when(std::function<bool()> asked) {
    impl_->stop_asked = std::move(asked);
}

void GameBoy::transcript_to(OutputSink* sink) {
    impl_->output.also_to(sink);
}

void GameBoy::on_exchange(std::function<void(uint8_t received, uint8_t next)> observer) {
    impl_->observer = std::move(observer);
    impl_->observer_generation++;
}

}  // namespace gameboy
