#include "platform/web/page_screen.h"

#include <emscripten.h>

#include <cstddef>

#include "gameboy/screen.h"

namespace {

constexpr int Width = gameboy::Screen::Width;
constexpr int Height = gameboy::Screen::Height;
// How often the screen is shown, in milliseconds of real time, and how many
// calls pass between two looks at the clock.
constexpr double ShowIntervalMs = 100;
constexpr unsigned CallsPerClockLook = 64;

ScreenPixels Source = nullptr;
unsigned Calls = 0;
double LastShownMs = -ShowIntervalMs;
uint8_t Pixels[Width * Height * 4];

EM_JS(void, JsShowScreen, (const uint8_t* rgba, int width, int height),
      { ravloPage.showScreen(HEAPU8, rgba, width, height); });

}  // namespace

void page_screen_from(ScreenPixels source) {
    Source = source;
}

void page_screen_show_when_due() {
    if (Source == nullptr || ++Calls < CallsPerClockLook) {
        return;
    }
    Calls = 0;
    const double now = emscripten_get_now();
    if (now - LastShownMs < ShowIntervalMs) {
        return;
    }
    LastShownMs = now;
    Source(Pixels);
    JsShowScreen(Pixels, Width, Height);
}
