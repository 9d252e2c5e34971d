// The virtual GameBoy's screen shown in the page while the program runs: a
// program that has a screen says where its pixels come from, and the page's
// console hands them on as it polls the keyboard, at most some ten times a
// second of real time.
#pragma once

#include <cstdint>

// Fills rgba with the screen's pixels (gameboy::Screen's width by its
// height), four bytes each, row by row.
using ScreenPixels = void (*)(uint8_t* rgba);

void page_screen_from(ScreenPixels source);

// Called often (at each look at the keyboard): shows the screen when it
// is due.
void page_screen_show_when_due();
