/*
 * Keeps a grid of character codes and a cursor, fed byte by byte, and gives it back as text or
 * pixel shades. Filling a row moves the cursor down at once, and wrapped_ remembers that for the
 * next byte.
 */
#include "gameboy/screen.h"

#include "font.h"
#include "codes.h"

namespace gameboy {

namespace {

constexpr uint8_t Blank = ' ';

bool Shown(uint8_t byte) {
    return (byte >= 32 && byte <= 126) || byte >= 128;
}

}  // namespace

Screen::Screen() {
    put(FormFeed);
}

void Screen::new_row() {
    column_ = 0;
    if (row_ < Rows - 1) {
        row_++;
        return;
    }
    // Top row first, so each row is copied before it is overwritten.
    for (int row = 0; row < Rows - 1; row++) {
        cells_[row] = cells_[row + 1];
    }
    cells_[Rows - 1].fill(Blank);
}

void Screen::put(uint8_t byte) {
    if (byte == FormFeed) {
        for (auto& row : cells_) {
            row.fill(Blank);
        }
        row_ = 0;
        column_ = 0;
        wrapped_ = false;
    } else if (byte == KeyReturn) {
        // After a full row the cursor is already on a new one; a second move would leave an empty
        // row.
        if (!wrapped_) {
            new_row();
        }
        wrapped_ = false;
    } else if (byte == KeyBackspace) {
        wrapped_ = false;
        if (column_ > 0) {
            column_--;
        } else if (row_ > 0) {
            // Only the cursor moves back, the cell keeps its code; at the top left corner nothing
            // moves.
            row_--;
            column_ = Columns - 1;
        }
    } else if (Shown(byte)) {
        cells_[row_][column_] = byte;
        wrapped_ = false;
        // Wrapping here keeps column_ below Columns for the next write.
        if (++column_ == Columns) {
            new_row();
            wrapped_ = true;
        }
    }
}

std::string Screen::row_text(int row) const {
    std::string text;
    for (const uint8_t code : cells_[row]) {
        text.push_back(code >= 128 ? '#' : static_cast<char>(code));
    }
    return text;
}

std::string Screen::framed() const {
    // Appended piece by piece: "|" + a string makes GCC 12 warn of an
    // overlapping copy (-Wrestrict) at -O2 that cannot happen.
    std::string edge(1, '+');
    edge.append(Columns, '-');
    edge += "+\n";
    std::string text = edge;
    for (int row = 0; row < Rows; row++) {
        text += '|';
        text += row_text(row);
        text += "|\n";
    }
    return text + edge;
}

int Screen::shade(int x, int y) const {
    const uint8_t code = cells_[y / CellPixels][x / CellPixels];
    // Codes from 128 up are solid blocks and need no glyph.
    if (code >= 128) {
        return 3;
    }
    const uint8_t bits = glyph(code)[static_cast<size_t>(y % CellPixels)];
    // Bit 7 is the leftmost pixel: an x % CellPixels of 2 tests bit 5.
    return (bits >> (7 - x % CellPixels)) & 1 ? 3 : 0;
}

}  // namespace gameboy
