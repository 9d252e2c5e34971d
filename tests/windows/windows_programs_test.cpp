// ravlo.exe and ravlo-sim.exe, cross-built with mingw-w64, run under wine
// as a Windows user runs them: files in and out, the bridge board on its
// serial line (the simulated board's pseudo-terminal, as wine's Z: drive
// names it), the console on a pseudo-terminal. What they say is what the
// Linux programs say.
#include <gtest/gtest.h>

#include <termios.h>

#include <optional>
#include <regex>
#include <string>

#include "child_process.h"
#include "listing_model.h"
#include "messages.h"
#include "pty_session.h"
#include "simulated_board.h"
#include "wine_run.h"

namespace {

std::string example(const std::string& name) {
    return std::string(PROJECT_SOURCE_DIR) + "/examples/" + name;
}

// The runs under wine: generous bounds, as a wine that starts its prefix
// afresh takes seconds.
constexpr int Bound = 240;

// Waits until the terminal shows text (wine's console draws the screen
// anew, with its own escape sequences, as a terminal would show it).
bool shows(PtySession& session, const std::string& text) {
    return session.wait_until([&] { return as_shown(session.output()).find(text) != std::string::npos; }, Bound);
}

TEST(WindowsSim, ExamplesAndAFourKibProgramRoundTripExact) {
    ScratchDir dir;
    write_file(dir.file("four-kib.bas"), listing_of_size(4096));
    for (const std::string& program : {example("hello.bas"), example("lander.bas"), dir.file("four-kib.bas")}) {
        SCOPED_TRACE(program);
        const ChildResult r = run_child(
            windows_ravlo_sim({"--ideal", "-n", "-d", on_drive_z(program), "-u", on_drive_z(dir.file("back.bas"))}),
            "", "", Bound);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, messages::Banner + messages::PortOne + messages::Download + messages::Upload);
        EXPECT_EQ(read_file(dir.file("back.bas")), listing_after_download(read_file(program)));
    }
    // A canonical listing comes back byte for byte.
    EXPECT_EQ(read_file(dir.file("back.bas")), read_file(dir.file("four-kib.bas")));
}

// Names are UTF-8 on the command line and UTF-16 to the system: a file
// whose name is not ASCII is read and written under that name.
TEST(WindowsSim, FilesWithNamesBeyondAsciiAreReadAndWrittenByThoseNames) {
    ScratchDir dir;
    const std::string program = dir.file("Grüße-π.bas");
    write_file(program, read_file(example("hello.bas")));
    const ChildResult r = run_child(
        windows_ravlo_sim({"--ideal", "-n", "-d", on_drive_z(program), "-u", on_drive_z(dir.file("zurück-ñ.bas"))}),
        "", "", Bound);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir.file("zurück-ñ.bas")), listing_after_download(read_file(program)));
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"Grüße-π.bas", "zurück-ñ.bas"}));
}

// An upload over an older file replaces it whole (MoveFileExW where a
// rename would refuse), leaving nothing beside it.
TEST(WindowsSim, AnUploadReplacesTheOldFileAndLeavesNothingBeside) {
    ScratchDir dir;
    write_file(dir.file("back.bas"), std::string(10000, 'x'));
    const ChildResult r = run_child(windows_ravlo_sim({"--ideal", "-n", "-d", on_drive_z(example("hello.bas")), "-u",
                                                       on_drive_z(dir.file("back.bas"))}),
                                    "", "", Bound);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir.file("back.bas")), listing_after_download(read_file(example("hello.bas"))));
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"back.bas"}));
}

// Ctrl-C in the middle of an upload leaves the folder as it was: the file
// written beside goes, and so does the state file's lock, kept first.
TEST(WindowsSim, CtrlCDuringAnUploadLeavesNothingBeside) {
    ScratchDir dir;
    write_file(dir.file("long.bas"), listing_of_size(8192));
    const std::string state = on_drive_z(dir.file("gameboy.state"));
    const ChildResult load =
        run_child(windows_ravlo_sim({"--ideal", "--state", state, "-n", "-d", on_drive_z(dir.file("long.bas"))}), "", "",
                  Bound);
    ASSERT_EQ(load.status, 0) << load.out << load.err;
    PtySession session(windows_ravlo_sim({"--state", state, "-g", "45", "-u", on_drive_z(dir.file("back.bas"))}));
    const auto writing_beside = [&] {
        for (const std::string& name : files_in(dir.path())) {
            if (name.rfind(".back.bas.", 0) == 0) return true;
        }
        return false;
    };
    ASSERT_TRUE(session.wait_until(writing_beside, Bound)) << as_shown(session.output());
    session.type("\x03");
    const PtyExit end = session.wait_exit(Bound);
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, 3);
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"gameboy.state", "long.bas"}));
}

// The state file is held by one process: a second ravlo-sim.exe on it is
// refused, naming the holder, while the first runs.
TEST(WindowsSim, AStateFileInUseIsRefusedNamingItsHolder) {
    ScratchDir dir;
    const std::string state = on_drive_z(dir.file("gameboy.state"));
    PtySession first(windows_ravlo_sim({"--ideal", "--state", state, "-t"}));
    ASSERT_TRUE(shows(first, "Terminal mode.")) << first.output();
    const ChildResult second = run_child(windows_ravlo_sim({"--ideal", "--state", state, "-t"}), "", "", Bound);
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(std::regex_search(second.err, std::regex("the state file '" + state + "' is in use by process [0-9]+")))
        << second.err;
    first.type("\x1b");
    EXPECT_EQ(first.wait_exit(Bound).status, 0) << first.output();
    // Given up at exit: a third one takes it.
    const ChildResult third = run_child(windows_ravlo_sim({"--ideal", "--state", state, "-n", "-d",
                                                           on_drive_z(example("hello.bas"))}),
                                        "", "", Bound);
    EXPECT_EQ(third.status, 0) << third.out << third.err;
    EXPECT_NE(read_file(dir.file("gameboy.state")).find("HELLO, GAMEBOY!"), std::string::npos);
}

TEST(WindowsBridge, AFourKibProgramRoundTripsExactThroughTheSimulatedBoard) {
    SimulatedBoard board;
    ScratchDir dir;
    write_file(dir.file("four-kib.bas"), listing_of_size(4096));
    const ChildResult r = run_child(windows_ravlo({"--bridge", on_drive_z(board.path()), "-g", "45", "-n", "-d",
                                                   on_drive_z(dir.file("four-kib.bas")), "-u",
                                                   on_drive_z(dir.file("back.bas"))}),
                                    "", "", Bound);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, messages::Banner + "Bridge board on " + on_drive_z(board.path()) + ".\n" + messages::Download +
                         messages::Upload);
    EXPECT_EQ(read_file(dir.file("back.bas")), read_file(dir.file("four-kib.bas")));
    const std::string report = board.finish();
    EXPECT_EQ(report_figure(report, "timing violations"), 0u) << report;
    EXPECT_EQ(report_figure(report, "overruns"), 0u) << report;
}

// What ravlo says of a device, with the device's name as each system gives
// it put back to one.
struct Said {
    int status;
    std::string out;
};

Said Linux(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {RAVLO_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ChildResult r = run_child(argv, "", "", Bound);
    return {r.status, r.out};
}

Said Windows(const std::vector<std::string>& arguments, const std::string& device) {
    std::vector<std::string> given = arguments;
    for (std::string& argument : given) {
        if (argument == device) {
            argument = on_drive_z(device);
        }
    }
    const ChildResult r = run_child(windows_ravlo(given), "", "", Bound);
    std::string out = r.out;
    for (size_t at = out.find(on_drive_z(device)); at != std::string::npos; at = out.find(on_drive_z(device), at)) {
        out.replace(at, 2, "");
    }
    return {r.status, out};
}

TEST(WindowsBridge, AMissingDeviceIsReportedAsOnLinux) {
    ScratchDir dir;
    const std::string device = dir.file("ttyACM9");
    const Said linux = Linux({"--bridge", device, "-t"});
    const Said windows = Windows({"--bridge", device, "-t"}, device);
    EXPECT_EQ(linux.status, 1);
    EXPECT_EQ(windows.status, linux.status);
    EXPECT_EQ(windows.out, linux.out);
    // A COM port that is not there says the same of its name.
    const ChildResult com = run_child(windows_ravlo({"--bridge", "COM42", "-t"}), "", "", Bound);
    EXPECT_EQ(com.status, 1);
    EXPECT_EQ(com.out, messages::Banner + "Error: No such device 'COM42': is the bridge board plugged in?\n");
}

// A board that another ravlo holds is refused, with the one message for a
// device in use and status 1; Windows does not say which program holds a
// COM port, so the message takes its form without the process.
TEST(WindowsBridge, ABoardInUseIsRefusedWithTheMessageOfADeviceInUse) {
    SimulatedBoard board;
    const std::string device = on_drive_z(board.path());
    PtySession first(windows_ravlo({"--bridge", device, "-t"}));
    ASSERT_TRUE(shows(first, "Terminal mode.")) << first.output();
    const ChildResult second = run_child(windows_ravlo({"--bridge", device, "-t"}), "", "", Bound);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, messages::Banner + messages::InUseByAnother(device));
    first.type("\x1b");
    EXPECT_EQ(first.wait_exit(Bound).status, 0) << first.output();
}

// The board pulled out in the middle of a download: the line fails, and
// ravlo says so and ends with status 1, as on Linux.
TEST(WindowsBridge, ABoardPulledOutEndsTheActionAsOnLinux) {
    ScratchDir dir;
    write_file(dir.file("long.bas"), listing_of_size(16384));
    std::string said[2];
    int status[2] = {-1, -1};
    for (int windows = 0; windows < 2; windows++) {
        SimulatedBoard board;
        const std::string device = windows ? on_drive_z(board.path()) : board.path();
        const std::string file = windows ? on_drive_z(dir.file("long.bas")) : dir.file("long.bas");
        std::vector<std::string> arguments = {"--bridge", device, "-n", "-d", file};
        std::vector<std::string> argv = windows ? windows_ravlo(arguments) : std::vector<std::string>{RAVLO_PATH};
        if (!windows) {
            argv.insert(argv.end(), arguments.begin(), arguments.end());
        }
        PtySession session(argv);
        ASSERT_TRUE(shows(session, "Downloading file...")) << session.output();
        board.finish();
        const PtyExit end = session.wait_exit(Bound);
        ASSERT_TRUE(end.exited) << session.output();
        status[windows] = end.status;
        const std::string shown = windows ? as_shown(session.output()) : session.output();
        const size_t error = shown.find("Error:");
        ASSERT_NE(error, std::string::npos) << shown;
        said[windows] = shown.substr(error, shown.find('\n', error) - error);
        const size_t name = said[windows].find(device);
        if (name != std::string::npos) {
            said[windows].replace(name, device.size(), "DEVICE");
        }
        while (!said[windows].empty() && said[windows].back() == '\r') {
            said[windows].pop_back();
        }
    }
    EXPECT_EQ(status[0], 1);
    EXPECT_EQ(status[1], status[0]);
    EXPECT_EQ(said[1], said[0]);
}

// Without --bridge, or with -p, ravlo.exe says that a parallel port is not
// for Windows, and how to give the board instead.
TEST(WindowsRavlo, AParallelPortIsOutOfReachAndTheBoardIsAskedFor) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-t"}, std::vector<std::string>{"-p", "1", "-d", example("hello.bas")}}) {
        const ChildResult r = run_child(windows_ravlo(arguments), "", "", Bound);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, messages::Banner + "Can't find address of parallel port 1...\n");
        EXPECT_NE(r.err.find("kernel driver"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("ravlo --bridge COM3 -g auto -t"), std::string::npos) << r.err;
    }
}

// Terminal mode on a console: PRINT 6*7 answers 42 on the screen, and so
// does each command typed after the one before has answered, and ESC or
// Ctrl-C ends it with the terminal as it was before, for the virtual
// GameBoy and for the board alike. The board streams the GameBoy's bytes by
// itself, one every 60 us or so: a program that takes them slower than that
// falls behind by more with each command, until a key's acknowledgement
// comes too late and the lock is taken as lost.
struct TerminalCase {
    const char* name;
    bool bridge;
    const char* key;  // what ends it
    int status;       // and how it ends: Ctrl-C as the C runtime ends a program for it
};

class WindowsTerminal : public testing::TestWithParam<TerminalCase> {};

TEST_P(WindowsTerminal, AnswersOnTheScreenAndGivesTheTerminalBack) {
    const TerminalCase& c = GetParam();
    std::optional<SimulatedBoard> board;
    std::optional<WineComPort> port;
    std::vector<std::string> argv;
    if (c.bridge) {
        // The board on a COM port, started as the README tells a Windows
        // user to start it.
        board.emplace();
        port.emplace("COM3", board->path());
        argv = windows_ravlo({"--bridge", "COM3", "-g", "auto", "-t"});
    } else {
        argv = windows_ravlo_sim({"--ideal", "-t"});
    }
    // A shell's terminal, at a line speed: wine's console reads nothing from
    // a terminal whose speed is 0, which a line hung up has.
    termios before = cooked_settings();
    cfsetispeed(&before, B38400);
    cfsetospeed(&before, B38400);
    PtyOptions options;
    options.settings = before;
    PtySession session(argv, options);
    ASSERT_TRUE(shows(session, "Terminal mode.")) << session.output();
    for (int times = 7; times <= 14; times++) {
        const std::string command = "PRINT 6*" + std::to_string(times);
        session.type(command + "\r");
        // The number as BASIC prints it, a space each side.
        ASSERT_TRUE(shows(session, command + "\n " + std::to_string(6 * times) + " \n")) << as_shown(session.output());
    }
    EXPECT_EQ(as_shown(session.output()).find("Serial lock lost."), std::string::npos) << as_shown(session.output());
    session.type(c.key);
    const PtyExit end = session.wait_exit(Bound);
    ASSERT_TRUE(end.exited) << as_shown(session.output());
    EXPECT_EQ(end.status, c.status);
    const termios after = session.settings();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VINTR], before.c_cc[VINTR]);
}

INSTANTIATE_TEST_SUITE_P(Ends, WindowsTerminal,
                         testing::Values(TerminalCase{"SimEscape", false, "\x1b", 0},
                                         TerminalCase{"SimCtrlC", false, "\x03", 3},
                                         TerminalCase{"BridgeEscape", true, "\x1b", 0},
                                         TerminalCase{"BridgeCtrlC", true, "\x03", 3}),
                         [](const testing::TestParamInfo<TerminalCase>& info) { return info.param.name; });

}  // namespace
