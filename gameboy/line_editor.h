// The interpreter's input line: keys build it and are echoed, Backspace takes
// the character before the cursor back, Return ends it. The PC's extended
// keys edit it too: Left and Right move the cursor, Delete takes the
// character under it, Up brings back the last line entered.
//
// Backspace with nothing before the cursor does nothing and echoes nothing.
// The PC relies on the first half to rub out a line it left half typed, and
// on the second to find cheaply that a line is empty (one backspace that
// draws no echo). Nothing documented says so of the real interpreter: it is
// a guess at what a line editor does that echoes only what changes its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "codes.h"
#include "gameboy/output_sink.h"

namespace gameboy {

class LineEditor {
public:
    static constexpr size_t MaxLength = LineLength;  // characters beyond it are dropped unechoed

    // The PC keyboard's extended codes that the editor knows.
    static constexpr uint8_t KeyUp = 72;
    static constexpr uint8_t KeyLeft = 75;
    static constexpr uint8_t KeyRight = 77;
    static constexpr uint8_t KeyDelete = 83;

    // Takes one key and echoes what it did to echo. True when the key was
    // Return: line() then holds the finished line until clear().
    bool key(uint8_t code, OutputSink& echo);

    // An extended key (the code after 0); the ones it does not know do
    // nothing.
    void extended_key(uint8_t code, OutputSink& echo);

    const std::string& line() const { return line_; }
    void clear() {
        line_.clear();
        cursor_ = 0;
    }

private:
    // Echoes the line from the cursor on, then `blanks` spaces, and brings
    // the cursor back.
    void redraw_tail(OutputSink& echo, size_t blanks);

    std::string line_;
    size_t cursor_ = 0;
    std::string last_;  // the last line entered
};

}  // namespace gameboy
