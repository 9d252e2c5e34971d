#include "screenshot.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdint>

namespace {

using Pixels = std::array<std::array<png_byte, gameboy::Screen::Width>, gameboy::Screen::Height>;

// Kept apart from the set-up so that nothing with a destructor lives in a
// frame that longjmp() leaves.
bool Encode(FILE* fp, png_structp png, png_infop info, Pixels& pixels) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, gameboy::Screen::Width, gameboy::Screen::Height, 2, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[gameboy::ScreenGreens.size()];
    for (size_t i = 0; i < gameboy::ScreenGreens.size(); i++) {
        palette[i].red = gameboy::ScreenGreens[i].red;
        palette[i].green = gameboy::ScreenGreens[i].green;
        palette[i].blue = gameboy::ScreenGreens[i].blue;
    }
    png_set_PLTE(png, info, palette, static_cast<int>(gameboy::ScreenGreens.size()));
    png_write_info(png, info);
    png_set_packing(png);  // one byte a pixel in, four to a byte in the file
    for (auto& row : pixels) {
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool write_screenshot(FILE* fp, const gameboy::Screen& screen) {
    static Pixels pixels;
    for (int y = 0; y < gameboy::Screen::Height; y++) {
        for (int x = 0; x < gameboy::Screen::Width; x++) {
            pixels[static_cast<size_t>(y)][static_cast<size_t>(x)] = static_cast<png_byte>(screen.shade(x, y));
        }
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    const bool written = info != nullptr && Encode(fp, png, info, pixels);
    png_destroy_write_struct(&png, &info);
    return written;
}
