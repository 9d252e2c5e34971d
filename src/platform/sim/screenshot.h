// The virtual GameBoy's screen as a picture.
#pragma once

#include <cstdio>

#include "gameboy/screen.h"

// Writes the screen to fp as a 160x144 PNG whose palette is the GameBoy's
// four greens. False when the picture could not be written.
bool write_screenshot(FILE* fp, const gameboy::Screen& screen);
