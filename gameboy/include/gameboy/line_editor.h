// The interpreter's input line: keys build it and are echoed, Backspace takes
// the last character back, Return ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gameboy/output_sink.h"

namespace gameboy {

class LineEditor {
public:
    static constexpr size_t MaxLength = 255;  // characters beyond it are dropped unechoed

    // Takes one key and echoes what it did to echo. True when the key was
    // Return: line() then holds the finished line until clear().
    bool key(uint8_t code, OutputSink& echo);

    const std::string& line() const { return line_; }
    void clear() { line_.clear(); }

private:
    std::string line_;
};

}  // namespace gameboy
