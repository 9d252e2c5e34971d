// ravlo-sim's views of the GameBoy at exit, taken the way a user takes them
// after a download: the screen framed on standard error, the screenshot as
// a PNG, and the transcript of what the interpreter printed.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "pty_session.h"

// Inside the virtual GameBoy:
#include "font.h"

namespace {

const std::string Banner = "ravlo 1.0 - PC to GameBoy link for Rarera BASIC\n";
const std::string Port = "Parallel port 1 is located at 378h.\n";
const std::string Download = "Press ESC to exit.\nTrying to contact GameBoy....\nDownloading file...\n";

// A program with a line the interpreter refuses (an unknown command, long
// enough to wrap) and one whose number is too large to be a program line.
const std::string Program = "10 PRINT \"HI\"\nTHIS IS NO COMMAND AT ALL\n70000 X\n";
// What the interpreter prints for it after "new", echo included.
const std::string Printed =
    "new\rOk\r"
    "10 PRINT \"HI\"\r"
    "THIS IS NO COMMAND AT ALL\r?SYNTAX ERROR\rOk\r"
    "70000 X\r?SYNTAX ERROR\rOk\r";
// The screen's rows for it, 20 columns wide.
const std::vector<std::string> Rows = {
    "new", "Ok", "10 PRINT \"HI\"", "THIS IS NO COMMAND A", "T ALL", "?SYNTAX ERROR", "Ok", "70000 X",
    "?SYNTAX ERROR", "Ok",
};

std::string Padded(std::string row) {
    row.resize(20, ' ');
    return row;
}

std::string Framed(const std::vector<std::string>& rows) {
    const std::string edge = "+" + std::string(20, '-') + "+\n";
    std::string text = edge;
    for (size_t row = 0; row < 18; row++) {
        text += "|" + Padded(row < rows.size() ? rows[row] : "") + "|\n";
    }
    return text + edge;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<png_byte> rgb;  // three bytes a pixel, rows top first
};

// The PNG decoded by libpng into plain RGB, whatever its own format.
Picture Decode(const std::string& path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "not a PNG: " << image.message;
        return picture;
    }
    image.format = PNG_FORMAT_RGB;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << "cannot decode: " << image.message;
    }
    png_image_free(&image);
    return picture;
}

// The GameBoy's lightest and darkest greens: paper and ink.
constexpr png_byte Paper[3] = {0x9B, 0xBC, 0x0F};
constexpr png_byte Ink[3] = {0x0F, 0x38, 0x0F};

// Every pixel of the picture against the characters of rows, each cell its
// glyph in ink on paper.
void ExpectPicture(const Picture& picture, const std::vector<std::string>& rows) {
    ASSERT_EQ(picture.width, 160u);
    ASSERT_EQ(picture.height, 144u);
    int wrong = 0;
    for (unsigned y = 0; y < 144; y++) {
        const std::string row = Padded(y / 8 < rows.size() ? rows[y / 8] : "");
        for (unsigned x = 0; x < 160; x++) {
            const auto code = static_cast<uint8_t>(row[x / 8]);
            const bool ink = (gameboy::glyph(code)[y % 8] >> (7 - x % 8)) & 1;
            const png_byte* expected = ink ? Ink : Paper;
            const png_byte* pixel = &picture.rgb[(y * 160 + x) * 3];
            if (pixel[0] != expected[0] || pixel[1] != expected[1] || pixel[2] != expected[2]) {
                if (wrong++ < 5) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " of '" << row[x / 8] << "'";
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(ScreenViews, ScreenScreenshotAndTranscriptAfterADownload) {
    ScratchDir dir;
    write_file(dir.file("prog.bas"), Program);
    const ChildResult r = run_child({RAVLO_SIM_PATH, "--ideal", "--screen", "--screenshot", dir.file("shot.png"),
                                     "--transcript", dir.file("printed"), "-w", "5", "-n", "-d", "prog"},
                                    "", dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Banner + Port + Download);
    EXPECT_TRUE(EndsWith(r.err, Framed(Rows))) << r.err;
    EXPECT_EQ(read_file(dir.file("printed")), Printed);
    ExpectPicture(Decode(dir.file("shot.png")), Rows);
}

// Several actions in one command line: the views are of the end of them all,
// and they are taken however the program ends.
TEST(ScreenViews, TakenAtTheEndOfEveryActionEvenAfterAnError) {
    ScratchDir dir;
    write_file(dir.file("prog.bas"), "10 A\r\n20 B\r\n");
    const ChildResult r = run_child({RAVLO_SIM_PATH, "--ideal", "--screen", "--screenshot", dir.file("shot.png"),
                                     "--transcript", dir.file("printed"), "-w", "5", "-n", "-d", "prog", "-u",
                                     "back.txt", "-d", "missing"},
                                    "", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(EndsWith(r.out, "Error opening file 'missing.bas'\n")) << r.out;
    EXPECT_EQ(read_file(dir.file("back.txt")), "10 A\r\n20 B\r\n");
    EXPECT_EQ(read_file(dir.file("printed")), "new\rOk\r10 A\r20 B\rlist\r10 A\r20 B\rOk\r");
    const std::vector<std::string> rows = {"new", "Ok", "10 A", "20 B", "list", "10 A", "20 B", "Ok"};
    EXPECT_TRUE(EndsWith(r.err, Framed(rows))) << r.err;
    ExpectPicture(Decode(dir.file("shot.png")), rows);
}

// More lines than the screen has rows: the first ones scroll away, and the
// transcript keeps them all.
TEST(ScreenViews, ALongListingScrolls) {
    ScratchDir dir;
    std::string program;
    std::string printed = "new\rOk\r";
    for (int n = 1; n <= 12; n++) {
        program += std::to_string(n * 10) + " REM " + std::to_string(n) + "\n";
        printed += std::to_string(n * 10) + " REM " + std::to_string(n) + "\r";
    }
    write_file(dir.file("prog.bas"), program);
    const ChildResult r = run_child({RAVLO_SIM_PATH, "--ideal", "--screen", "--transcript", dir.file("printed"),
                                     "-w", "5", "-n", "-d", "prog", "-u", "back.txt"},
                                    "", dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    printed += "list\r";
    std::vector<std::string> rows;  // what is printed after "new", "Ok" and the twelve lines
    rows.push_back("list");
    for (int n = 1; n <= 12; n++) {
        printed += std::to_string(n * 10) + " REM " + std::to_string(n) + "\r";
        rows.push_back(std::to_string(n * 10) + " REM " + std::to_string(n));
    }
    printed += "Ok\r";
    rows.push_back("Ok");
    // 2 + 12 + 14 rows printed: the last 17 are on the screen, above the
    // empty row the cursor stands in.
    std::vector<std::string> all = {"new", "Ok"};
    for (int n = 1; n <= 12; n++) all.push_back(std::to_string(n * 10) + " REM " + std::to_string(n));
    all.insert(all.end(), rows.begin(), rows.end());
    const std::vector<std::string> shown(all.end() - 17, all.end());
    EXPECT_EQ(read_file(dir.file("printed")), printed);
    EXPECT_TRUE(EndsWith(r.err, Framed(shown))) << r.err;
}

// Terminal mode at a real terminal: what the user typed, edited with
// backspace, is on the GameBoy's screen when the program ends.
TEST(ScreenViews, WhatWasTypedInTerminalMode) {
    ScratchDir dir;
    PtySession session({RAVLO_SIM_PATH, "--ideal", "--screen", "--transcript", dir.file("printed"), "-t"});
    ASSERT_TRUE(session.wait_for("Terminal mode.\r\n"));
    session.type("20 AB");
    ASSERT_TRUE(session.wait_for("20 AB"));
    session.type("\x7f");
    ASSERT_TRUE(session.wait_for("\b \b"));
    session.type("C\rlist\r");
    ASSERT_TRUE(session.wait_for("20 AC\r\nOk\r\n")) << session.output();
    session.type("\x1b");
    // The frame, on the same terminal (its line ends as the terminal shows them).
    std::string frame = Framed({"20 AC", "list", "20 AC", "Ok"});
    for (size_t at = 0; (at = frame.find('\n', at)) != std::string::npos; at += 2) frame.replace(at, 1, "\r\n");
    ASSERT_TRUE(session.wait_for(frame)) << session.output();
    EXPECT_EQ(session.wait_exit().status, 0);
    EXPECT_EQ(read_file(dir.file("printed")), "20 AB\b \bC\rlist\r20 AC\rOk\r");
}

TEST(ScreenViews, NotAskedForNotWritten) {
    ScratchDir dir;
    write_file(dir.file("prog.bas"), Program);
    const ChildResult r = run_child({RAVLO_SIM_PATH, "--ideal", "-w", "5", "-n", "-d", "prog"}, "", dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("+----"), std::string::npos) << r.err;
}

}  // namespace
