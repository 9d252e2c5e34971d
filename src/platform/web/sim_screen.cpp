// The virtual GameBoy's screen for the page: its shades in the GameBoy's
// four greens, once the virtual PC is on.
#include "gameboy/gameboy.h"
#include "gameboy/screen.h"
#include "platform/sim/virtual_pc.h"
#include "platform/web/page_screen.h"

namespace {

void Pixels(uint8_t* rgba) {
    const gameboy::Screen& screen = virtual_gameboy().screen();
    for (int y = 0; y < gameboy::Screen::Height; y++) {
        for (int x = 0; x < gameboy::Screen::Width; x++) {
            const gameboy::Rgb& green = gameboy::ScreenGreens[static_cast<size_t>(screen.shade(x, y))];
            *rgba++ = green.red;
            *rgba++ = green.green;
            *rgba++ = green.blue;
            *rgba++ = 0xFF;
        }
    }
}

// Linked into the virtual PC's program alone: registers at start.
const bool Registered = (page_screen_from(Pixels), true);

}  // namespace
