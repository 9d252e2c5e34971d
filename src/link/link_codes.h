// The bytes with a fixed meaning on the link and the interpreter's limits, as
// the PC side knows them: the one place each of them is written.
#pragma once

#include <cstdint>

// The device's codes and the PC's.
constexpr uint8_t RareraIdle = 0x80;       // nothing to send; what the lock looks for
constexpr uint8_t RareraAttention = 0x40;  // the PC wants the interpreter's attention
constexpr uint8_t RareraAck = 0x01;        // a character accepted, or ready
constexpr uint8_t RareraNoText = 0x02;     // the device's, no text: dropped from a listing like RareraAck
constexpr uint8_t RareraLineEnd = 13;      // ends a line, typed or printed (a carriage return)
constexpr uint8_t RareraListingEnd = 0x4F; // the "O" of the prompt that follows a listing's last line end

// The interpreter's limits: the characters of a line it keeps (it drops the
// rest), and its line numbers, 0 to RareraLineNumberMax.
constexpr int RareraLineLength = 255;
constexpr long RareraLineNumberMax = 65535;

// The PC keyboard's ESC, as getch gives it: it abandons every wait.
constexpr int KeyEscape = 27;
// The PC keyboard's Backspace, as the interpreter takes it: it rubs out the
// character before.
constexpr uint8_t KeyBackspace = 8;

// How long a wait may bring nothing that moves it on (only idle bytes, or
// over the bridge board only keys not done) before it is taken as lost
// framing: the clock slipped by whole bytes, so the framing looks in step
// while a character or its acknowledgement was lost.
constexpr uint64_t StalledNs = 10000000000u;
