// The virtual GameBoy's screen as a PNG in the page, which has no libpng: the
// picture's rows kept whole in zlib's stored blocks, one byte a pixel into
// the palette of the GameBoy's four greens.
#include "platform/sim/screenshot.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace {

// The CRC-32 that ends each PNG chunk, a byte at a time through a table built on the first call.
// An entry is its index after eight shifts: 128 becomes 1 after seven, and the eighth gives
// 0xEDB88320.
uint32_t Crc32(const std::string& bytes) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> entries{};
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            entries[n] = c;
        }
        return entries;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc = table[(crc ^ static_cast<uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

uint32_t Adler32(const std::string& bytes) {
    uint32_t a = 1;
    uint32_t b = 0;
    for (const char byte : bytes) {
        // Where char is signed, a byte from 0x80 up would be added as a negative number without
        // the cast.
        a = (a + static_cast<uint8_t>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void PutBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
    // The length counts the data alone, while the CRC covers the type too: an empty IEND takes 12
    // bytes, four each for length, type and CRC.
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type) + data;
    out += typed;
    PutBigEndian(out, Crc32(typed));
}

// zlib's stream of the bytes in stored blocks, none compressed.
std::string Stored(const std::string& bytes) {
    constexpr size_t BlockMax = 65535;
    std::string out = "\x78\x01";
    size_t at = 0;
    // The body runs once even for no bytes, as the stream needs a final block.
    do {
        const size_t length = std::min(BlockMax, bytes.size() - at);
        // 1 marks the last block: 70000 bytes go as 65535 under a 0, then 4465 under a 1.
        out += static_cast<char>(at + length == bytes.size() ? 1 : 0);
        // The length goes low byte first, then its complement: 4465 (0x1171) gives 71 11 8E EE.
        // The checksum at the end is high byte first instead.
        out += static_cast<char>(length & 0xFF);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(~length & 0xFF);
        out += static_cast<char>((~length >> 8) & 0xFF);
        out.append(bytes, at, length);
        at += length;
    } while (at < bytes.size());
    PutBigEndian(out, Adler32(bytes));
    return out;
}

}  // namespace

bool write_screenshot(FILE* fp, const gameboy::Screen& screen) {
    std::string header;
    PutBigEndian(header, gameboy::Screen::Width);
    PutBigEndian(header, gameboy::Screen::Height);
    // The count of 5 keeps the zero bytes, at the first of which the string would otherwise end.
    header += std::string("\x08\x03\x00\x00\x00", 5);  // 8 bits, a palette, the standard methods
    std::string palette;
    // The order matters: a pixel's shade is the index of its colour here.
    for (const auto& green : gameboy::ScreenGreens) {
        palette += static_cast<char>(green.red);
        palette += static_cast<char>(green.green);
        palette += static_cast<char>(green.blue);
    }
    std::string rows;
    for (int y = 0; y < gameboy::Screen::Height; y++) {
        rows += '\0';  // no filter
        for (int x = 0; x < gameboy::Screen::Width; x++) {
            rows += static_cast<char>(screen.shade(x, y));
        }
    }
    std::string png = "\x89PNG\r\n\x1a\n";
    PutChunk(png, "IHDR", header);
    PutChunk(png, "PLTE", palette);
    PutChunk(png, "IDAT", Stored(rows));
    PutChunk(png, "IEND", "");
    // True means fwrite took all the bytes; fp is left open and unflushed, so the caller's close
    // can still fail.
    return fwrite(png.data(), 1, png.size(), fp) == png.size();
}
