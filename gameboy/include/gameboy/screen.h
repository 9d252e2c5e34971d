// The GameBoy's screen as the interpreter writes to it: 20 columns by 18
// rows of 8x8 characters, kept as output arrives.
//
//   13          a line end: the cursor goes to the start of the next row
//   8           back one cell, to the last column of the row above from the
//               first column (not past the top left corner)
//   12          clears the screen, the cursor to the top left corner
//   32 to 126,  written at the cursor, which moves on; after the last column
//   128 to 255  it wraps to the next row at once
//
// A line end right after a wrap ends that line only (a row of exactly 20
// characters takes one row, not two). From the bottom row, a new row
// scrolls everything up by one. The other codes (0 to 7, 9 to 11, 14 to 31
// and 127) change nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gameboy/output_sink.h"

namespace gameboy {

class Screen final : public OutputSink {
public:
    static constexpr int Columns = 20;
    static constexpr int Rows = 18;
    static constexpr int CellPixels = 8;
    static constexpr int Width = Columns * CellPixels;   // 160
    static constexpr int Height = Rows * CellPixels;     // 144

    Screen();

    using OutputSink::put;
    void put(uint8_t byte) override;

    // The code shown in a cell (32 for a blank one).
    uint8_t at(int row, int column) const { return cells_[row][column]; }
    int cursor_row() const { return row_; }
    int cursor_column() const { return column_; }

    // One row as text, all 20 columns; codes from 128 up show as '#'.
    std::string row_text(int row) const;
    // The whole screen as text in a frame of '+', '-' and '|', one line per
    // row, each ended by '\n'.
    std::string framed() const;

    // The shade of a pixel, x from 0 to 159 and y from 0 to 143: 0 is the
    // lightest of the four greens, 3 the darkest. Characters are drawn in
    // the darkest on the lightest; a code from 128 up is a solid block.
    int shade(int x, int y) const;

private:
    void new_row();

    std::array<std::array<uint8_t, Columns>, Rows> cells_;
    int row_ = 0;
    int column_ = 0;
    bool wrapped_ = false;  // the cursor reached this row by a wrap
};

// The GameBoy's four greens as RGB, lightest (shade 0) to darkest (shade 3).
struct Rgb {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};
constexpr std::array<Rgb, 4> ScreenGreens{{
    {0x9B, 0xBC, 0x0F},
    {0x8B, 0xAC, 0x0F},
    {0x30, 0x62, 0x30},
    {0x0F, 0x38, 0x0F},
}};

}  // namespace gameboy
