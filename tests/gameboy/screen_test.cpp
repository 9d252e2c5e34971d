// The GameBoy's screen: what the interpreter's output leaves on it, and what
// of the device's talk on the link reaches it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameboy/gameboy.h"
#include "gameboy/parallel_cable.h"
#include "gameboy/screen.h"
#include "pc_side.h"

// Inside the virtual GameBoy:
#include "font.h"

namespace gameboy_test {
namespace {

using gameboy::Screen;

struct ScreenCase {
    const char* name;
    std::string output;              // the bytes printed, in order
    std::vector<std::string> rows;   // the top rows expected (trailing blanks left off); the rest blank
    int cursor_row;
    int cursor_column;
};

std::string Repeat(char c, int n) {
    return std::string(static_cast<size_t>(n), c);
}

// "1\r2\r...": n lines, each ended.
std::string Numbered(int first, int last) {
    std::string text;
    for (int i = first; i <= last; i++) text += std::to_string(i) + "\r";
    return text;
}

std::vector<std::string> NumberedRows(int first, int last) {
    std::vector<std::string> rows;
    for (int i = first; i <= last; i++) rows.push_back(std::to_string(i));
    return rows;
}

// Must stay above ScreenCases: both are initialized at run time in the order they are defined, and
// the table calls substr() on this string. Its 26 letters fill one row of 20 and leave 6 on the
// next.
const std::string Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A full row wraps at once, and a line end right after the wrap adds no second row: 20 letters, a
// return and X put X on row 1, not row 2. Nineteen line ends on 18 rows scroll twice, so 1 and 2
// are lost, 3 to 19 fill rows 0 to 16 and the cursor is on row 17. The control code string is
// split before its A because a hex escape takes every hex digit that follows; the 9 counts eight
// codes and the A.
const ScreenCase ScreenCases[] = {
    {"Text", "HI", {"HI"}, 0, 2},
    {"LineEnd", "HI\rYOU", {"HI", "YOU"}, 1, 3},
    {"EmptyLines", "A\r\r\rB", {"A", "", "", "B"}, 3, 1},
    {"LongLineWraps", Alphabet, {Alphabet.substr(0, 20), Alphabet.substr(20)}, 1, 6},
    {"FullRowThenLineEndTakesOneRow", Alphabet.substr(0, 20) + "\rX", {Alphabet.substr(0, 20), "X"}, 1, 1},
    {"FullRowThenTwoLineEnds", Alphabet.substr(0, 20) + "\r\rX", {Alphabet.substr(0, 20), "", "X"}, 2, 1},
    {"TwoFullRows", Repeat('A', 40) + "\rB", {Repeat('A', 20), Repeat('A', 20), "B"}, 2, 1},
    {"BackspaceRubsOut", "AB\b \bC", {"AC"}, 0, 2},
    {"BackspaceOverwritesWithoutRubbing", "ABC\b\bX", {"AXC"}, 0, 2},
    {"BackspaceAtTopLeftStays", "\b\bA", {"A"}, 0, 1},
    {"BackspaceBackOverAWrap", Repeat('A', 20) + "\b \b", {Repeat('A', 19) + " "}, 0, 19},
    {"BackspaceOverAWrapThenType", Repeat('A', 20) + "\b \bZY", {Repeat('A', 19) + "Z", "Y"}, 1, 1},
    {"BackspaceToTheRowAbove", "AB\rC\b\b", {"AB", "C"}, 0, 19},
    {"FormFeedClears", "HELLO\rWORLD\fX", {"X"}, 0, 1},
    {"FormFeedAfterScrolling", Numbered(1, 30) + "\f", {}, 0, 0},
    {"ScrollsAtTheBottom", Numbered(1, 19), NumberedRows(3, 19), 17, 0},
    {"SeventeenLinesDoNotScroll", Numbered(1, 17) + "X", [] {
         // Seventeen ended lines fill rows 0 to 16 and leave the cursor on row 17, the last one,
         // so X still fits without a scroll.
         auto rows = NumberedRows(1, 17);
         rows.push_back("X");
         return rows;
     }(), 17, 1},
    {"WrapOnTheBottomRowScrolls", Numbered(1, 17) + Alphabet, [] {
         // The alphabet starts on row 17. Its twentieth letter wraps and scrolls 1 away, so 2 to
         // 17 take rows 0 to 15, the full row moves up to 16 and the last six letters stand on 17.
         auto rows = NumberedRows(2, 17);
         rows.push_back(Alphabet.substr(0, 20));
         rows.push_back(Alphabet.substr(20));
         return rows;
     }(), 17, 6},
    {"BackspaceOverAScrolledWrap", Numbered(1, 17) + Repeat('B', 20) + "\b \b", [] {
         // The wrap after twenty Bs scrolls them up to row 16. The first backspace goes back to
         // column 19 there, the space blanks the last B and wraps again, and the second backspace
         // returns to row 16, column 19.
         auto rows = NumberedRows(2, 17);
         rows.push_back(Repeat('B', 19));
         return rows;
     }(), 16, 19},
    {"OtherControlCodesChangeNothing", std::string("\x01\x02\x07\t\n\x0b\x1b\x7f" "A", 9), {"A"}, 0, 1},
    {"HighCodesTakeACell", "A\xC8\xFF" "B", {"A##B"}, 0, 4},
};

// The plain TESTs further down can use the same suite name, since the parameterized cases are
// registered as Cases/ScreenModel.
class ScreenModel : public testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenModel, ShowsTheOutput) {
    const ScreenCase& c = GetParam();
    Screen screen;
    screen.put(c.output);
    for (int row = 0; row < Screen::Rows; row++) {
        std::string expected = row < static_cast<int>(c.rows.size()) ? c.rows[static_cast<size_t>(row)] : "";
        // row_text() gives the full width, blanks included, so HI is compared as HI and 18 blanks.
        // Rows the case does not list must be blank, which catches output that strays below.
        expected.resize(Screen::Columns, ' ');
        EXPECT_EQ(screen.row_text(row), expected) << "row " << row;
    }
    EXPECT_EQ(screen.cursor_row(), c.cursor_row);
    EXPECT_EQ(screen.cursor_column(), c.cursor_column);
}

// The case names become part of the test names, so each must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, ScreenModel, testing::ValuesIn(ScreenCases),
                         [](const testing::TestParamInfo<ScreenCase>& info) { return info.param.name; });

TEST(ScreenModel, FramedShowsEveryRowInsideTheFrame) {
    Screen screen;
    screen.put("HELLO\r");
    const std::string edge = "+" + Repeat('-', 20) + "+\n";
    std::string expected = edge + "|HELLO" + Repeat(' ', 15) + "|\n";
    // Row 0 is the HELLO line above, so 17 blank rows complete the 18.
    for (int row = 1; row < 18; row++) expected += "|" + Repeat(' ', 20) + "|\n";
    EXPECT_EQ(screen.framed(), expected + edge);
}

// Pixels: each cell is its character's glyph, ink darkest on lightest paper.
TEST(ScreenModel, PixelsAreTheGlyphsInTheirCells) {
    Screen screen;
    screen.put(std::string("H\rAB\xC8", 5));
    // The H of the VGA font, drawn here apart from the font's own table.
    const char* h[8] = {"##...##.", "##...##.", "##...##.", "#######.",
                        "##...##.", "##...##.", "##...##.", "........"};
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            EXPECT_EQ(screen.shade(x, y), h[y][x] == '#' ? 3 : 0) << x << "," << y;
        }
    }
    // Row 1, column 1 holds B; column 2 the solid block; column 3 paper.
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            // The top bit of a glyph byte is the leftmost pixel: x = 0 reads bit 7, x = 7 reads
            // bit 0.
            const bool ink = (gameboy::glyph('B')[static_cast<size_t>(y)] >> (7 - x)) & 1;
            EXPECT_EQ(screen.shade(8 + x, 8 + y), ink ? 3 : 0);
            EXPECT_EQ(screen.shade(16 + x, 8 + y), 3);
            EXPECT_EQ(screen.shade(24 + x, 8 + y), 0);
        }
    }
}

TEST(Font, EveryPrintableCodeHasItsOwnGlyphAndTheSpaceIsBlank) {
    EXPECT_EQ(gameboy::glyph(' '), gameboy::Glyph{});
    // Starting b at a + 1 compares each pair once: 94 codes make 4371 pairs.
    for (int a = 33; a <= 126; a++) {
        EXPECT_NE(gameboy::glyph(static_cast<uint8_t>(a)), gameboy::Glyph{}) << a;
        for (int b = a + 1; b <= 126; b++) {
            EXPECT_NE(gameboy::glyph(static_cast<uint8_t>(a)), gameboy::glyph(static_cast<uint8_t>(b)))
                << a << " " << b;
        }
    }
}

// The device's screen and transcript see what the interpreter prints, its
// echo included, and none of the link's own answers (acknowledgements,
// the answers to an attention).
TEST(ScreenOfTheDevice, ShowsEchoAndAnswersButNotTheLinksOwnBytes) {
    gameboy::GameBoy device(Device(3, 2));
    gameboy::ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_TRUE(pc.serial_lock());
    ASSERT_TRUE(pc.type("10 AX\b\bB\rhello\r"));
    pc.idle(40);
    // Each backspace key is echoed as backspace, blank, backspace. Two of them rub out X and then
    // A, so B lands right after the blank and row 0 reads 10 B. The four line ends in this text
    // put the cursor on row 4.
    EXPECT_EQ(device.transcript(), "10 AX\b \b\b \bB\rhello\r?SYNTAX ERROR\rOk\r");
    EXPECT_EQ(device.screen().row_text(0), "10 B                ");
    EXPECT_EQ(device.screen().row_text(1), "hello               ");
    EXPECT_EQ(device.screen().row_text(2), "?SYNTAX ERROR       ");
    EXPECT_EQ(device.screen().row_text(3), "Ok                  ");
    EXPECT_EQ(device.screen().cursor_row(), 4);
    // A second attention is answered on the link alone.
    ASSERT_TRUE(pc.serial_lock());
    EXPECT_EQ(device.transcript(), "10 AX\b \b\b \bB\rhello\r?SYNTAX ERROR\rOk\r");
}

TEST(ScreenOfTheDevice, TranscriptKeptOnlyWhenAsked) {
    gameboy::Options options = Device(0, 1);
    options.keep_transcript = false;
    gameboy::GameBoy device(options);
    gameboy::ParallelCable cable(&device);
    PcSide pc(cable);
    ASSERT_TRUE(pc.serial_lock());
    ASSERT_TRUE(pc.type("list\r"));
    pc.idle(10);
    EXPECT_EQ(device.transcript(), "");
    // The screen is kept even without a transcript. The empty program lists nothing, so Ok follows
    // directly below the echoed command on row 0.
    EXPECT_EQ(device.screen().row_text(1), "Ok                  ");
}

}  // namespace
}  // namespace gameboy_test
