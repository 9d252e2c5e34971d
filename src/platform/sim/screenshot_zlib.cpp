// The screenshot where libpng is not at hand (Windows): the same picture,
// its chunks written here and its pixels compressed by zlib.
#include "screenshot.h"

#include <zlib.h>

#include <cstdint>
#include <string>

namespace {

void PutBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// A chunk: its length, its type and data, and the CRC of those two.
void PutChunk(std::string& out, const char* type, const std::string& data) {
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    PutBigEndian(out, static_cast<uint32_t>(
                          crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

bool write_screenshot(FILE* fp, const gameboy::Screen& screen) {
    constexpr int Width = gameboy::Screen::Width;
    constexpr int Height = gameboy::Screen::Height;
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutBigEndian(header, Width);
    PutBigEndian(header, Height);
    header += std::string("\x02\x03\x00\x00\x00", 5);  // 2 bits a pixel, a palette, no interlace
    PutChunk(png, "IHDR", header);
    std::string palette;
    for (const auto& green : gameboy::ScreenGreens) {
        palette.push_back(static_cast<char>(green.red));
        palette.push_back(static_cast<char>(green.green));
        palette.push_back(static_cast<char>(green.blue));
    }
    PutChunk(png, "PLTE", palette);
    // Each row: filter 0, then four pixels to a byte, the leftmost highest.
    std::string rows;
    for (int y = 0; y < Height; y++) {
        rows.push_back('\0');
        for (int x = 0; x < Width; x += 4) {
            unsigned byte = 0;
            for (int i = 0; i < 4; i++) {
                byte = (byte << 2) | (static_cast<unsigned>(screen.shade(x + i, y)) & 3u);
            }
            rows.push_back(static_cast<char>(byte));
        }
    }
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string compressed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
                  static_cast<uLong>(rows.size()), Z_BEST_COMPRESSION) != Z_OK) {
        return false;
    }
    compressed.resize(size);
    PutChunk(png, "IDAT", compressed);
    PutChunk(png, "IEND", "");
    return fwrite(png.data(), 1, png.size(), fp) == png.size();
}
