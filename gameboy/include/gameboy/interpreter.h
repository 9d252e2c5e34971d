// The Rarera BASIC interpreter as the link sees it: a line editor, the
// program store and the direct commands. A line that starts with a line
// number (0 to 65535) is program text; any other line is a command,
// answered with "Ok" and a Return after its output:
//   list   every program line, "<number> <text>" and Return, ascending
//   new    empties the program
//   save   copies the program to battery-backed memory
//   auto   has the saved program loaded and run at power-on
//   run    runs the program
// Anything else is answered "?SYNTAX ERROR" first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gameboy/line_editor.h"
#include "gameboy/memory.h"
#include "gameboy/output_sink.h"

namespace gameboy {

class Interpreter {
public:
    // The interpreter with the memory it wakes up with, writing to output.
    Interpreter(const Memory& memory, OutputSink& output);

    // What it does when switched on: loads and runs the saved program when
    // it is marked to.
    void power_on();

    // One keystroke accepted from the link.
    void key(uint8_t code);

    // A finished input line.
    void enter(std::string_view line);

    const Memory& memory() const { return memory_; }

private:
    bool program_line(std::string_view line);
    void command(std::string_view line);
    void list();
    void run();
    void print(std::string_view text) { output_.put(text); }

    Memory memory_;
    OutputSink& output_;
    LineEditor editor_;
};

}  // namespace gameboy
