#pragma once

#include <cstdint>

// Types one character into the device and waits for its acknowledgement;
// what the device said meanwhile goes to its answers. 1 when the user
// pressed ESC, 0 when it was taken.
int TypeKey(uint8_t c);

// Types each character of text into the device, each one acknowledged before
// the next is sent. 1 when the user pressed ESC, 0 when all were taken.
int TypeText(const char* text);
