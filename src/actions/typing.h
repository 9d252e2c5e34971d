#pragma once

// Types each character of text into the device, each one acknowledged before
// the next is sent. 1 when the user pressed ESC, 0 when all were taken.
int TypeText(const char* text);
