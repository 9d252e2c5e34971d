// The device's BASIC under any program text and any keys. Each input is
// typed into the interpreter, either straight into a gameboy::Interpreter
// the way the device's link hands it keys (held while a program computes,
// the break key when the user gives up), or bit by bit through the link of
// a whole gameboy::GameBoy, as the PC's terminal does. Optionally a program
// is in the device's memory at power-on, as a state file may put it there,
// marked to run.
//
// Whatever the input, the work is bounded: an input may run 50,000
// statements, or print 1 MiB, before the user stops typing and breaks, no
// slice (or exchange) runs more than the interpreter's 2,000, the break key
// always brings the interpreter back to its prompt, and then an empty line
// is answered with "Ok". Nothing the interpreter prints is a byte the link
// reserves (0, the acknowledgement 01h, or 80h and up), and a slice prints
// no more than its room and the statement that filled it. Memory is bounded
// by libFuzzer's -rss_limit_mb and -malloc_limit_mb (tests/fuzz/run).
//
// Input: the first byte's bit 0 says that the bytes up to the first 1Fh
// are the program in memory ("number text" lines, LF between), bit 1 that
// it runs at power-on, bit 2 that the keys go through the link; bits 3 and
// 4 pick the output room (64, 1, 7 or unbounded) or the acknowledgement
// delay (1 to 4). The rest are keys: LF types Return, 0 and the byte after
// it are an extended key, 2 is the break key, FFh lets a running program go
// on for a while before the next key.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "fuzz_check.h"
#include "gameboy/gameboy.h"
#include "gameboy/memory.h"
#include "gameboy/output_sink.h"

// Inside the virtual GameBoy:
#include "basic/engine.h"
#include "basic/tokens.h"
#include "codes.h"
#include "interpreter.h"

namespace {

using gameboy::Interpreter;

constexpr uint8_t Extended = 0;
constexpr uint8_t Slice = 0xFF;
constexpr uint8_t ProgramEnd = 0x1F;
// The statements an input may run in all before the user gives up on it
// with the break key.
constexpr uint64_t Budget = 50000;
// And the bytes it may print before the user gives up on it the same way.
constexpr size_t PrintBudget = 1 << 20;
// The exchanges the whole-device route makes in all, one byte each, before
// the final break.
constexpr uint64_t MaxExchanges = 20000;

struct Input {
    uint8_t flags = 0;
    gameboy::Memory memory;
    const uint8_t* keys = nullptr;
    size_t count = 0;
};

// A program as the device's memory may hold it: the state file takes lines
// of bytes from 14 to 127, up to the editor's line length.
Input Parse(const uint8_t* data, size_t size) {
    Input in;
    in.flags = data[0];
    size_t at = 1;
    if ((in.flags & 1) != 0) {
        const void* end = size > 1 ? memchr(data + 1, ProgramEnd, size - 1) : nullptr;
        const size_t stop = end != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(end) - data) : size;
        uint32_t number = 0;
        std::string text;
        bool in_number = true;
        auto flush = [&] {
            if (!text.empty() && number <= 65535) {
                in.memory.program[static_cast<uint16_t>(number)] = text;
            }
            number = 0;
            text.clear();
            in_number = true;
        };
        for (size_t i = 1; i < stop; i++) {
            const uint8_t b = data[i];
            if (b == '\n') {
                flush();
            } else if (in_number && b >= '0' && b <= '9' && number <= 65535) {
                number = number * 10 + (b - '0');
            } else if (in_number && b == ' ') {
                in_number = false;
            } else if (text.size() < gameboy::LineEditor::MaxLength) {
                in_number = false;
                text.push_back(static_cast<char>(b >= 14 && b <= 127 ? b : 14 + b % 114));
            }
        }
        flush();
        in.memory.saved = in.memory.program;
        in.memory.run_at_power_on = (in.flags & 2) != 0;
        at = stop < size ? stop + 1 : size;
    }
    in.keys = data + at;
    in.count = size - at;
    return in;
}

bool ReservedOnTheLink(uint8_t byte) {
    return byte <= gameboy::LinkAck || byte >= 0x80;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Tail(const std::string& text) {
    return text.size() > 80 ? text.substr(text.size() - 80) : text;
}

// What the interpreter printed: its count, and its last bytes (at least
// KeptAtLeast of them), since a program may print far more than the fuzzer's
// memory bound while it runs its budget.
class Collected final : public gameboy::OutputSink {
public:
    static constexpr size_t KeptAtLeast = 4096;

    using OutputSink::put;
    void put(uint8_t byte) override {
        FUZZ_CHECK(!ReservedOnTheLink(byte), "printed the byte " + std::to_string(byte));
        if (tail.size() == 2 * KeptAtLeast) {
            tail.erase(0, KeptAtLeast);
        }
        tail.push_back(static_cast<char>(byte));
        count++;
    }
    size_t count = 0;
    std::string tail;
};

// The interpreter with its keys handed over as the device's link does.
class Direct {
public:
    Direct(const gameboy::Memory& memory, size_t room) : interpreter_(memory, output_), room_(room) {
        interpreter_.set_output_room(room_);
        interpreter_.power_on();
    }

    void run(const uint8_t* keys, size_t count) {
        // Past the budget the user types no more.
        for (size_t i = 0; i < count && !spent(); i++) {
            const uint8_t b = keys[i];
            if (b == gameboy::KeyBreak) {
                interpreter_.break_key();
                FUZZ_CHECK(!interpreter_.busy(), "still busy after the break key");
                continue;
            }
            if (b == Slice) {
                slice();
                continue;
            }
            // The link holds keys while a program computes.
            settle();
            const uint64_t before = interpreter_.statements();
            if (b == Extended && i + 1 < count) {
                interpreter_.extended_key(keys[++i]);
            } else {
                interpreter_.key(b == '\n' ? gameboy::KeyReturn : b);
            }
            FUZZ_CHECK(interpreter_.statements() - before <= Interpreter::SliceStatements,
                       "a key ran " + std::to_string(interpreter_.statements() - before) + " statements");
            spent_ += interpreter_.statements() - before;
        }
        settle();
        finish();
    }

private:
    bool spent() const { return spent_ >= Budget || output_.count >= PrintBudget; }

    void slice() {
        if (!interpreter_.running()) {
            return;
        }
        const uint64_t before = interpreter_.statements();
        const size_t printed = output_.count;
        interpreter_.run_slice(Interpreter::SliceStatements, room_);
        const uint64_t ran = interpreter_.statements() - before;
        FUZZ_CHECK(ran <= Interpreter::SliceStatements, "a slice ran " + std::to_string(ran) + " statements");
        // A slice stops once its room is printed. The statement that fills
        // it runs to its end: at most one item per character of its line,
        // each a string's length, a TAB's or a zone's spaces at most; then
        // perhaps an error line and "Ok".
        constexpr size_t Statement = gameboy::basic::MaxLine * (gameboy::basic::Engine::MaxString + 1) + 64;
        const size_t most = room_ == std::numeric_limits<size_t>::max() ? room_ : room_ + Statement;
        FUZZ_CHECK(output_.count - printed <= most,
                   "a slice printed " + std::to_string(output_.count - printed) + " bytes into " +
                       std::to_string(room_));
        spent_ += ran;
    }

    // Runs the program until it waits for keys; past the budget the user
    // breaks it off.
    void settle() {
        while (interpreter_.running() && !spent()) {
            slice();
        }
        if (interpreter_.running()) {
            interpreter_.break_key();
            FUZZ_CHECK(!interpreter_.busy(), "still busy after the break key");
            FUZZ_CHECK(EndsWith(output_.tail, "Ok\r"), "the break key was not answered: " + Tail(output_.tail));
        }
    }

    // Whatever it was doing, the break key and an empty line bring the
    // prompt back.
    void finish() {
        interpreter_.break_key();
        FUZZ_CHECK(!interpreter_.busy(), "still busy after the break key");
        interpreter_.key(gameboy::KeyReturn);
        FUZZ_CHECK(!interpreter_.busy(), "an empty line started something");
        FUZZ_CHECK(EndsWith(output_.tail, "\rOk\r"), "an empty line was not answered: " + Tail(output_.tail));
    }

    Collected output_;
    Interpreter interpreter_;
    const size_t room_;
    uint64_t spent_ = 0;
};

// A whole GameBoy, clocked bit by bit as the PC's parallel port does, with
// the PC's terminal on the other end: a key goes out in one exchange, and
// the PC idles until the device has acknowledged it. The device counts the
// statements its interpreter ran, and the same budget holds.
class ThroughTheLink {
public:
    ThroughTheLink(const gameboy::Memory& memory, int ack_delay)
        : device_(Options(ack_delay), memory), ack_delay_(ack_delay) {}

    void run(const uint8_t* keys, size_t count) {
        // The attention, answered and then ready.
        exchange(gameboy::LinkAttention);
        for (int i = 0; i < 16 && !device_.ready(); i++) {
            exchange(gameboy::LinkIdle);
        }
        FUZZ_CHECK(device_.ready(), "the attention was not answered");
        for (size_t i = 0; i < count && !spent(); i++) {
            const uint8_t b = keys[i];
            if (b == gameboy::KeyBreak) {
                brk();
            } else if (b == Slice) {
                idle(64);
            } else if (b == Extended && i + 1 < count) {
                exchange(0);
                type(keys[++i] & 0x7F);
            } else {
                type(b == '\n' ? gameboy::KeyReturn : b);
            }
        }
        // Back to the prompt: the break key stops what runs and an empty
        // line is answered. Keys still in the device's buffer come first
        // (a Return among them may run something again), and the first
        // Return may end a line typed halfway: the PC tries again, a
        // bounded number of times.
        const std::string& t = device_.transcript();
        bool answered = false;
        for (int round = 0; round < 8 && !answered; round++) {
            brk();
            drain();
            const size_t before = t.size();
            type(gameboy::KeyReturn);
            drain();
            answered = t.size() - before == 4 && EndsWith(t, "\rOk\r");
        }
        FUZZ_CHECK(answered, "an empty line was not answered: " + Tail(t));
        for (const char c : t) {
            FUZZ_CHECK(!ReservedOnTheLink(static_cast<uint8_t>(c)),
                       "printed the byte " + std::to_string(static_cast<uint8_t>(c)));
        }
    }

private:
    static gameboy::Options Options(int ack_delay) {
        gameboy::Options o;
        o.ideal = true;
        o.ack_delay = ack_delay;
        o.keep_history = false;
        return o;
    }

    bool spent() const { return device_.statements() >= Budget; }

    // One byte each way, most significant bit first. The device runs a
    // slice at most in each exchange, the key's or the running program's.
    uint8_t exchange(uint8_t out) {
        const uint64_t before = device_.statements();
        uint8_t in = 0;
        for (int bit = 7; bit >= 0; bit--) {
            device_.clock(false, now_ += 1000);
            device_.serial_in(((out >> bit) & 1) != 0);
            device_.clock(true, now_ += 1000);
            in = static_cast<uint8_t>(in << 1 | (device_.serial_out() ? 1 : 0));
        }
        const uint64_t ran = device_.statements() - before;
        FUZZ_CHECK(ran <= Interpreter::SliceStatements, "an exchange ran " + std::to_string(ran) + " statements");
        exchanges_++;
        return in;
    }

    void idle(int count) {
        for (int i = 0; i < count; i++) {
            exchange(gameboy::LinkIdle);
        }
    }

    // The break key, taken with the idle byte after it.
    void brk() {
        exchange(gameboy::KeyBreak);
        idle(8);
    }

    // Idle until the device has been silent for a while.
    void drain() {
        for (int quiet = 0; quiet < 16 && exchanges_ < MaxExchanges + 4096;) {
            quiet = exchange(gameboy::LinkIdle) == gameboy::LinkIdle ? quiet + 1 : 0;
        }
    }

    // Types a key and waits for its acknowledgement. Output may be long (a
    // listing); silence past the acknowledgement's delay is the program
    // computing, or a key the device does not take at all: the PC waits a
    // little, or for the program within the budget, and goes on.
    void type(uint8_t key) {
        bool acked = exchange(key) == gameboy::LinkAck;
        int silent = 0;
        bool computing = false;
        while (!acked && exchanges_ < MaxExchanges && (silent < ack_delay_ + 8 || (computing && !spent()))) {
            const uint64_t before = device_.statements();
            const uint8_t in = exchange(gameboy::LinkIdle);
            computing = device_.statements() > before;
            acked = in == gameboy::LinkAck;
            silent = in == gameboy::LinkIdle ? silent + 1 : 0;
        }
        if (!acked) {
            brk();
        }
    }

    gameboy::GameBoy device_;
    const int ack_delay_;
    uint64_t now_ = 0;
    uint64_t exchanges_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const Input in = Parse(data, size);
    if ((in.flags & 4) != 0) {
        ThroughTheLink link(in.memory, 1 + (in.flags >> 3) % 4);
        link.run(in.keys, in.count);
    } else {
        // The room the link's transmit queue leaves, or none to speak of.
        static constexpr size_t Rooms[] = {64, 1, 7, std::numeric_limits<size_t>::max()};
        Direct direct(in.memory, Rooms[(in.flags >> 3) % 4]);
        direct.run(in.keys, in.count);
    }
    return 0;
}
