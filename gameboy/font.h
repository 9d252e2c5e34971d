// The interpreter's character set: an 8x8 glyph for each printable ASCII
// code (32 to 126).
#pragma once

#include <array>
#include <cstdint>

namespace gameboy {

// Eight rows, top first; in each row bit 7 is the leftmost pixel, 1 ink.
using Glyph = std::array<uint8_t, 8>;

// The glyph of code; a blank one for a code without a glyph.
const Glyph& glyph(uint8_t code);

}  // namespace gameboy
