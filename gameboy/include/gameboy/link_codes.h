// The bytes with a fixed meaning on the link, as the interpreter's link
// firmware knows them.
#pragma once

#include <cstdint>

namespace gameboy {

constexpr uint8_t LinkIdle = 0x80;       // nothing to send
constexpr uint8_t LinkAttention = 0x40;  // the PC wants the interpreter's attention
constexpr uint8_t LinkAck = 0x01;        // a key accepted, or the answers to an attention

constexpr uint8_t KeyBreak = 2;       // breaks a running program (Ctrl-B)
constexpr uint8_t KeyBackspace = 8;
constexpr uint8_t KeyReturn = 13;

}  // namespace gameboy
