// The state file's format: the interpreter's memory as text.
//
//   ravlo-sim state 1
//   run-at-power-on yes            (or no)
//   program 2                      (the number of lines that follow)
//   10 PRINT "HI"
//   20 GOTO 10
//   saved 0
//
// Each program line is its number, one space and its text, in ascending
// order. In a text every byte outside ' ' to '~', and the backslash itself,
// is written as \xHH, so that any text comes back exactly.
//
// Parsing and printing only: the file itself is kept in state_file.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gameboy/memory.h"

namespace gameboy {

// Reads a state file's text into memory. False when text is not a state
// file, or holds a program line the interpreter could never have stored (a
// byte the line editor drops, an empty text, a text that starts with a
// space, a line longer than the editor takes); problem then says why, to
// follow the file's name in a message ("is not a ravlo-sim state file", or
// "line 4: " and what is wrong with the file's line 4), and memory is left
// alone.
bool parse_state(std::string_view text, Memory& memory, std::string& problem);

// Where print_state puts the text, piece by piece; false when a piece could
// not be taken.
class StateSink {
public:
    virtual bool put(const char* bytes, size_t size) = 0;

protected:
    ~StateSink() = default;
};

// Prints memory as a state file's text to sink; false as soon as sink takes
// a piece no longer. It allocates nothing and takes no lock: safe in a signal
// handler, as long as memory is not being changed meanwhile.
bool print_state(const Memory& memory, StateSink& sink);

// The same text as a string.
std::string state_text(const Memory& memory);

// A decimal number from 0 to high, digits only.
bool parse_decimal(std::string_view text, uint64_t high, uint64_t& value);

// The decimal digits of number, written at the end of digits; safe in a
// signal handler.
const char* decimal_text(uint64_t number, char (&digits)[21]);

}  // namespace gameboy
