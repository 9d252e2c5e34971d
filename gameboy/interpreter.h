// The Rarera BASIC interpreter as the link sees it: a line editor, the
// program store, the direct commands and the BASIC that runs programs.
// A line that starts with a line number (0 to 65535, spaces before it
// skipped) is program text; these lines are direct commands, answered with
// "Ok" and a Return after their output:
//   list   every program line, "<number> <text>" and Return, ascending
//   new    empties the program
//   save   copies the program to battery-backed memory
//   auto   has the saved program loaded and run at power-on
//   run    runs the program
// Any other line is a statement run at once (an error message when it is
// none).
//
// A program runs in slices: its host calls run_slice() between two
// exchanges, and keys wait in the link's buffer while it computes
// (takes_keys() is false). INPUT takes its line through the line editor.
// A listing goes out in slices too, as the link takes it: however long the
// program, its output waits for room and nothing is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "basic/engine.h"
#include "gameboy/memory.h"
#include "gameboy/output_sink.h"
#include "line_editor.h"

namespace gameboy {

class Interpreter {
public:
    static constexpr uint64_t SliceStatements = 2000;  // statements a slice runs at most

    // The interpreter with the memory it wakes up with, writing to output.
    Interpreter(const Memory& memory, OutputSink& output);

    // What it does when switched on: loads and runs the saved program when
    // it is marked to.
    void power_on();

    // One keystroke accepted from the link; an extended key's code.
    void key(uint8_t code);
    void extended_key(uint8_t code);
    // The break key.
    void break_key();

    // A finished input line.
    void enter(std::string_view line);

    // Whether it takes keys now: true unless a program or statement
    // computes or a listing goes out.
    bool takes_keys() const { return !running(); }
    // Whether a program is running or waiting for INPUT, or a listing goes out.
    bool busy() const { return engine_.state() != basic::Engine::State::Ready || listing_; }
    bool running() const { return engine_.state() == basic::Engine::State::Running || listing_; }
    // Whether "list" is still going out (it has said "Ok" when this is false).
    bool listing() const { return listing_; }

    // Runs the program on for at most `statements` statements, or until
    // `room` bytes are printed; a listing goes on with its next lines while
    // fewer than `room` bytes are printed.
    void run_slice(uint64_t statements, size_t room);
    // How the host takes the interpreter back while it computes.
    void set_poll(std::function<basic::Engine::Poll()> poll) { engine_.set_poll(std::move(poll)); }
    // The room the slice that a key starts (a Return that runs something)
    // may print into.
    void set_output_room(size_t room) { room_ = room; }

    uint64_t statements() const { return engine_.statements(); }  // executed since power-on

    const Memory& memory() const { return memory_; }

private:
    // Where the editor's echo goes: the output, with the column counted.
    class Echo final : public OutputSink {
    public:
        explicit Echo(Interpreter& owner) : owner_(owner) {}
        using OutputSink::put;
        void put(uint8_t byte) override;

    private:
        Interpreter& owner_;
    };

    bool program_line(std::string_view line);
    void command(std::string_view line);
    void list_lines(size_t room);
    void print(std::string_view text) { echo_.put(text); }

    Memory memory_;
    OutputSink& output_;
    Echo echo_;
    LineEditor editor_;
    basic::Engine engine_;
    size_t room_ = std::numeric_limits<size_t>::max();
    bool listing_ = false;
    uint32_t list_next_ = 0;  // the lowest line number not yet listed
};

}  // namespace gameboy
