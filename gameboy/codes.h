// The codes and limits of the hardware the virtual GameBoy models, each
// defined here once: the bytes with a fixed meaning on the link, as the
// interpreter's link firmware knows them, the keys and output codes the
// interpreter, its line editor and the screen share, and the limits of a
// program line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gameboy {

constexpr uint8_t LinkIdle = 0x80;       // nothing to send
constexpr uint8_t LinkAttention = 0x40;  // the PC wants the interpreter's attention
constexpr uint8_t LinkAck = 0x01;        // a key accepted, or the answers to an attention

constexpr uint8_t KeyBreak = 2;       // breaks a running program (Ctrl-B)
constexpr uint8_t KeyBackspace = 8;   // also printed: back one character
constexpr uint8_t KeyReturn = 13;     // also printed: the line end
constexpr uint8_t FormFeed = 12;      // printed: clears the screen
constexpr uint8_t HighestKey = 127;   // the highest code a key brings: no key is LinkIdle or above

// A program line: its number from 0 to HighestLineNumber, and at most
// LineLength characters as typed, number included (the line editor takes no
// more, the interpreter reads no more).
constexpr uint32_t HighestLineNumber = 65535;
constexpr size_t LineLength = 255;

}  // namespace gameboy
