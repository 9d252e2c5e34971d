// The programs in examples/, as the README tells a new user to run them:
// downloaded with NEW and RUN (and, where the program ends, uploaded back in
// the same command line), and the lander played to a landing in terminal
// mode.
#include <gtest/gtest.h>

#include "child_process.h"
#include "pty_session.h"

namespace {

std::string example(const std::string& name) {
    return std::string(PROJECT_SOURCE_DIR) + "/examples/" + name;
}

std::string without_cr(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c != '\r') out.push_back(c);
    }
    return out;
}

struct ExampleCase {
    const char* file;
    // What the program prints after "run" and its Return, up to its end or
    // its first INPUT: worked out by hand from the listing.
    const char* printed;
    bool ends;  // it ends by itself, so an upload may follow it
};

std::string squares_table() {
    // PRINT X, X * X: " X " padded to the next zone of 14, then " X*X ".
    std::string out;
    for (int x = 1; x <= 10; x++) {
        std::string first = " " + std::to_string(x) + " ";
        first.resize(14, ' ');
        out += first + " " + std::to_string(x * x) + " \r";
    }
    return out + "Ok\r";
}

TEST(Examples, EachPrintsWhatItsListingSaysAndComesBackAsItWent) {
    const std::string squares = squares_table();
    const ExampleCase cases[] = {
        {"hello.bas",
         "HELLO, GAMEBOY!\r 1  SQUARED IS  1 \r 2  SQUARED IS  4 \r 3  SQUARED IS  9 \r"
         " 4  SQUARED IS  16 \r 5  SQUARED IS  25 \rOk\r",
         true},
        {"squares-dos.bas", squares.c_str(), true},
        {"guess.bas", "I AM THINKING OF A NUMBER FROM 1 TO 100.\rYOUR GUESS? ", false},
        {"lander.bas",
         "LUNAR LANDER\rBURN 0 TO 5 A TURN.\rLAND AT SPEED 2 OR\rLESS. GOOD LUCK!\r\r"
         "H 100 V 10 F 40 \rBURN? ",
         false},
    };
    for (const ExampleCase& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchDir dir;
        const std::string transcript = dir.file("transcript");
        const std::string back = dir.file("back.bas");
        std::vector<std::string> args = {RAVLO_SIM_PATH, "--ideal",     "--transcript", transcript, "-w", "1",
                                         "-n",           "-r",          "-d",           example(c.file)};
        if (c.ends) {
            args.insert(args.end(), {"-u", back});
        }
        const ChildResult r = run_child(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // The device answered no line of the file.
        EXPECT_EQ(r.err, "");
        const std::string printed = read_file(transcript);
        const size_t run = printed.find("run\r");
        ASSERT_NE(run, std::string::npos) << printed;
        std::string expected = c.printed;
        if (c.ends) {
            // Then the upload's "list", and the listing as the file gave it.
            const std::string listing = without_cr(read_file(example(c.file)));
            expected += "list\r";
            for (const char ch : listing) expected.push_back(ch == '\n' ? '\r' : ch);
            expected += "Ok\r";
            EXPECT_EQ(without_cr(read_file(back)), listing);
        }
        EXPECT_EQ(printed.substr(run + 4), expected);
    }
}

// The game's own rules, for the lines the terminal should show.
struct Lander {
    int h = 100, v = 10, f = 40, t = 0;

    static std::string number(int n) { return (n < 0 ? "" : " ") + std::to_string(n) + " "; }
    std::string state() const { return "H" + number(h) + "V" + number(v) + "F" + number(f) + "\r\nBURN? "; }
    // Burns b; true once the module is down.
    bool burn(int b) {
        f -= b;
        t++;
        v += 2 - b;
        h -= v;
        return h <= 0;
    }
};

TEST(Examples, TheLanderIsWonInTerminalMode) {
    PtySession session({RAVLO_SIM_PATH, "--ideal", "-w", "1", "-n", "-d", example("lander.bas"), "-t"});
    ASSERT_TRUE(session.wait_for("Terminal mode.\r\n")) << session.output();
    session.type("RUN\r");
    Lander game;
    ASSERT_TRUE(session.wait_for("LESS. GOOD LUCK!\r\n\r\n" + game.state())) << session.output();
    // A burn out of range is asked again.
    session.type("7\r");
    ASSERT_TRUE(session.wait_for("7\r\n0 TO 5, PLEASE.\r\nBURN? ")) << session.output();
    const int burns[] = {0, 0, 0, 1, 5, 5, 5, 5, 5, 2};
    bool down = false;
    for (const int b : burns) {
        ASSERT_FALSE(down) << "down too soon";
        session.type(std::to_string(b) + "\r");
        down = game.burn(b);
        const std::string next = down ? "\r\nDOWN AFTER" : "\r\n" + game.state();
        ASSERT_TRUE(session.wait_for(std::to_string(b) + next)) << session.output();
    }
    ASSERT_TRUE(down);
    ASSERT_LE(game.v, 2);
    ASSERT_TRUE(session.wait_for(Lander::number(game.t) + "TURNS\r\nAT SPEED" + Lander::number(game.v) +
                                 "\r\nPERFECT LANDING!\r\nAGAIN (1=YES)? "))
        << session.output();
    session.type("0\r");
    ASSERT_TRUE(session.wait_for("0\r\nOk\r\n")) << session.output();
    session.type("\x1b");
    EXPECT_EQ(session.wait_exit().status, 0);
}

}  // namespace
