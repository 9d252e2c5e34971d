// The command line as a user meets it: the executables run as child
// processes, their output and exit status checked exactly.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>

#include <sstream>

#include "child_process.h"
#include "messages.h"

namespace {

using namespace messages;

ChildResult Sim(std::vector<std::string> args, const std::string& input = "", const std::string& cwd = "") {
    args.insert(args.begin(), {RAVLO_SIM_PATH, "--ideal"});
    return run_child(args, input, cwd);
}

struct OutputCase {
    std::vector<std::string> args;
    std::string out;  // after the banner
    int status;
};

void PrintTo(const OutputCase& c, std::ostream* os) {
    for (const std::string& a : c.args) *os << '"' << a << "\" ";
}

class SimOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(SimOutput, PrintsExactlyThisAndExits) {
    const ChildResult r = Sim(GetParam().args);
    EXPECT_EQ(r.out, Banner + GetParam().out);
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_EQ(r.err, "");
}

const std::string& NoPort = NoPortValue;
const std::string& NoDelay = NoDelayValue;

INSTANTIATE_TEST_SUITE_P(
    FailureTable, SimOutput,
    ::testing::Values(
        OutputCase{{}, Help, 1},
        OutputCase{{"-pp"}, Help, 1},
        OutputCase{{"--"}, Help, 1},
        OutputCase{{"word"}, Help, 1},
        OutputCase{{"-"}, Help, 1},
        OutputCase{{"-b", "3"}, Help, 1},
        OutputCase{{"-x"}, Help, 1},
        OutputCase{{"-n", "-s", "-q"}, Help, 1},
        OutputCase{{"-p", "0"}, NoPort, 1},
        OutputCase{{"-p", "word"}, NoPort, 1},
        OutputCase{{"-p"}, NoPort, 1},
        OutputCase{{"-p", "65536"}, NoPort, 1},
        OutputCase{{"-P", ""}, NoPort, 1},
        OutputCase{{"-w", "0"}, NoDelay, 1},
        OutputCase{{"-w", "fast"}, NoDelay, 1},
        OutputCase{{"-w"}, NoDelay, 1},
        OutputCase{{"-W", "131072"}, NoDelay, 1},
        OutputCase{{"-p", "2"}, "Can't find address of parallel port 2...\n", 1},
        OutputCase{{"-p", "3"}, "Can't find address of parallel port 3...\n", 1},
        OutputCase{{"-p", "-1"}, "Can't find address of parallel port -1...\n", 1},
        OutputCase{{"-p", "12abc"}, "Can't find address of parallel port 12...\n", 1},
        OutputCase{{"-d", "missing"}, "Error opening file 'missing.bas'\n", 1},
        OutputCase{{"-d"}, "Error: No file name given.\n", 1},
        OutputCase{{"-n", "-u"}, "Error: No file name given.\n", 1}));

INSTANTIATE_TEST_SUITE_P(
    OptionRules, SimOutput,
    ::testing::Values(
        // Flags and settings alone run nothing.
        OutputCase{{"-a", "-n", "-r", "-s", "-A", "-N", "-R", "-S"}, "", 0},
        OutputCase{{"-w", "-5"}, "", 0},
        OutputCase{{"-w", "40000"}, "", 0},
        OutputCase{{"-w", "  +7"}, "", 0},
        // Port numbers: low 16 bits of the number, any length of digits.
        OutputCase{{"-p", "1"}, PortOne, 0},
        OutputCase{{"-P", " 1"}, PortOne, 0},
        OutputCase{{"-p", "65537"}, PortOne, 0},
        OutputCase{{"-p", "99999999999999999999"}, "Can't find address of parallel port -1...\n", 1},
        OutputCase{{"-p", "1", "-p", "1"}, PortOne + PortOne, 0},
        // Errors stop at once, after what came before them.
        OutputCase{{"-p", "1", "-w", "0", "-p", "1"}, PortOne + NoDelay, 1},
        OutputCase{{"-p", "1", "bad"}, PortOne + Help, 1},
        // -D is -d; a name with a dot anywhere keeps it; a dot in a directory counts.
        OutputCase{{"-D", "missing"}, "Error opening file 'missing.bas'\n", 1},
        OutputCase{{"-d", "missing.txt"}, "Error opening file 'missing.txt'\n", 1},
        OutputCase{{"-d", "../no-such-dir/prog"}, "Error opening file '../no-such-dir/prog'\n", 1},
        OutputCase{{"-d", "no-such-dir/prog"}, "Error opening file 'no-such-dir/prog.bas'\n", 1},
        OutputCase{{"-d", "prog."}, "Error opening file 'prog.'\n", 1},
        OutputCase{{"-U", "/no-such-dir/out"}, "Error opening file '/no-such-dir/out.bas'\n", 1}));

TEST(CommandLine, FileErrorComesBeforeAnyPortMessage) {
    // With no port at all the open error is still what is reported: the file
    // is opened before the port is looked up.
    const ChildResult r = Sim({"--no-port", "-d", "missing"});
    EXPECT_EQ(r.out, Banner + "Error opening file 'missing.bas'\n");
    EXPECT_EQ(r.status, 1);
}

TEST(CommandLine, AnUploadWithNoGameBoyLeavesItsFileByteForByte) {
    ScratchDir dir;
    const std::string old = "10 PRINT \"KEEP ME\"\r\n\x1a\xff";
    write_file(dir.file("old.bas"), old);
    const ChildResult r = Sim({"--no-port", "-u", "old"}, "", dir.path());
    EXPECT_EQ(r.out, Banner + "Can't find address of parallel port 1...\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir.file("old.bas")), old);

    // A new name is not created, and nothing is left beside either.
    const ChildResult created = Sim({"--no-port", "-u", "new.txt"}, "", dir.path());
    EXPECT_EQ(created.status, 1);
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"old.bas"});
}

TEST(CommandLine, NamesUpToThePathLimitWork) {
    ScratchDir dir;
    // Far beyond the old 19 characters, within the platform's limit.
    const std::string name(200, 'n');
    const ChildResult r = Sim({"--no-port", "-u", name}, "", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, Banner + "Can't find address of parallel port 1...\n");

    // A name whose extended form no longer fits is refused before anything
    // is opened.
    for (const size_t length : {size_t(PATH_MAX), size_t(PATH_MAX - 4), size_t(100000)}) {
        const ChildResult too_long = Sim({"-u", std::string(length, 'x')}, "", dir.path());
        EXPECT_EQ(too_long.out, Banner + "Error: File name too long.\n") << length;
        EXPECT_EQ(too_long.status, 1);
    }
    const ChildResult fits = Sim({"--no-port", "-u", std::string(PATH_MAX - 6, 'y') + ".b"}, "", dir.path());
    EXPECT_EQ(fits.out, Banner + "Error opening file '" + std::string(PATH_MAX - 6, 'y') + ".b'\n");
}

TEST(CommandLine, RealPortsAreLookedUpInTheKernelsTable) {
    // This machine has no parallel port: the kernel lists none.
    if (file_exists("/proc/sys/dev/parport/parport0")) {
        GTEST_SKIP() << "this machine has a parallel port";
    }
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-p", "1"}, {"-t"}, {"-p", "4"}}) {
        std::vector<std::string> argv{RAVLO_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        const ChildResult r = run_child(argv);
        const std::string n = args[0] == "-t" ? "1" : args[1];
        EXPECT_EQ(r.out, Banner + "Can't find address of parallel port " + n + "...\n");
        EXPECT_EQ(r.status, 1);
    }
    const ChildResult help = run_child({RAVLO_PATH});
    EXPECT_EQ(help.out, Banner + Help);
    EXPECT_EQ(help.status, 1);
}

TEST(CommandLine, OutputToAPipeIsNotTranslated) {
    const ChildResult r = Sim({});
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

}  // namespace

namespace {

TEST(VirtualPcOptions, BadValuesAreRefusedBeforeTheProgramStarts) {
    struct Case {
        std::vector<std::string> args;
        std::string option;
    };
    const Case cases[] = {
        {{"--phase", "8", "-t"}, "--phase"},     {{"--phase", "x", "-t"}, "--phase"},
        {{"--phase", "-1", "-t"}, "--phase"},    {{"--phase"}, "--phase"},
        {{"--ack-delay", "0", "-t"}, "--ack-delay"}, {{"--ack-delay", "3x", "-t"}, "--ack-delay"},
        {{"--slip", "0", "-t"}, "--slip"},       {{"--slip", "", "-t"}, "--slip"},
        {{"--trace"}, "--trace"},                {{"--state", "", "-t"}, "--state"},
        {{"--keylog"}, "--keylog"},              {{"--screenshot"}, "--screenshot"},
        {{"--transcript", "", "-t"}, "--transcript"},
        {{"--port-ns", "1000001", "-t"}, "--port-ns"}, {{"--port-ns", "-5", "-t"}, "--port-ns"},
        {{"--rearm-us", "1000001", "-t"}, "--rearm-us"}, {{"--rearm-us"}, "--rearm-us"},
        {{"--jitter-us", "2.5", "-t"}, "--jitter-us"}, {{"--seed", "s", "-t"}, "--seed"},
        {{"--seed", "18446744073709551616", "-t"}, "--seed"},
        {{"--run-on-ms", "86400001", "-t"}, "--run-on-ms"}, {{"--run-on-ms"}, "--run-on-ms"},
    };
    for (const Case& c : cases) {
        const ChildResult r = Sim(c.args, "\x1b");
        EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "") << testing::PrintToString(c.args);
        EXPECT_EQ(r.err.rfind("ravlo-sim: " + c.option + " ", 0), 0u) << r.err;
    }
}

TEST(VirtualPcOptions, FilesThatCannotBeWrittenAreRefusedBeforeTheProgramStarts) {
    for (const char* option : {"--state", "--keylog", "--trace", "--screenshot", "--transcript"}) {
        const ChildResult r = Sim({option, "/no-such-dir/file", "-t"}, "\x1b");
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.out, "") << option;
        EXPECT_NE(r.err.find("/no-such-dir/file"), std::string::npos) << option << ": " << r.err;
        // One line, naming the option and why.
        EXPECT_EQ(r.err.rfind(std::string("ravlo-sim: ") + option + ": cannot ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

TEST(VirtualPcOptions, HelpListsTheOptions) {
    const ChildResult r = Sim({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--phase N", "--ack-delay N", "--silent", "--slip N", "--ideal", "--port-ns N",
                               "--rearm-us L", "--jitter-us J", "--seed S", "--report", "--no-port",
                               "--trace FILE", "--state FILE", "--keylog FILE", "--screen", "--screenshot FILE",
                               "--transcript FILE", "--run-on-ms N", "--help"}) {
        EXPECT_NE(r.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    }
}

TEST(VirtualPcOptions, TheFirstOtherArgumentStartsTheProgramsArguments) {
    // "--" and an unknown long option are the program's: they get its help.
    EXPECT_EQ(Sim({"--silent", "--", "-t"}).out, Banner + Help);
    EXPECT_EQ(Sim({"--no-port", "--phase", "3", "--verbose"}).out, Banner + Help);
    // Once the program's arguments have started, an option of the virtual PC
    // among them is refused before anything starts, named.
    struct Late {
        std::vector<std::string> args;
        std::string option;
    };
    for (const Late& c : {Late{{"-n", "--no-port"}, "--no-port"}, Late{{"-w", "1", "--screen", "-t"}, "--screen"},
                          Late{{"-p", "1", "-d", "x", "--report"}, "--report"},
                          Late{{"-n", "--run-on-ms", "0"}, "--run-on-ms"}}) {
        const ChildResult late = Sim(c.args, "\x1b");
        EXPECT_EQ(late.status, 1) << testing::PrintToString(c.args);
        EXPECT_EQ(late.out, "");
        EXPECT_EQ(late.err, "ravlo-sim: " + c.option +
                                " comes after the program's options; give the virtual PC's options first\n");
    }
    // A value is the program's, whatever it looks like.
    EXPECT_EQ(Sim({"--no-port", "-w", "--screen"}).out, Banner + NoDelayValue);
    EXPECT_EQ(Sim({"--no-port", "-g", "--screen"}).out, Banner + NoGapValue);
    const ChildResult bridge = Sim({"--no-port", "--bridge", "--screen"});
    EXPECT_EQ(bridge.status, 1);
    EXPECT_EQ(bridge.out, Banner + "Error: No such device '--screen': is the bridge board plugged in?\n");
    // So is a value that names a file: it is no action's file that a probe
    // file could clash with.
    ScratchDir dir;
    const ChildResult gap = Sim({"--keylog", "k.bas", "-g", "-u", "k"}, "", dir.path());
    EXPECT_EQ(gap.status, 1);
    EXPECT_EQ(gap.out, Banner + NoGapValue);
    EXPECT_EQ(gap.err, "");
    EXPECT_EQ(Sim({"--no-port", "-p", "1"}).out, Banner + "Can't find address of parallel port 1...\n");
}


TEST(VirtualPcOptions, EveryOptionTheHelpNamesIsRefusedAmongTheProgramsOptions) {
    // The options refused there are listed apart from the ones parsed: each
    // option of the help must be on both lists.
    const ChildResult help = Sim({"--help"});
    std::istringstream lines(help.out);
    size_t options = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  --", 0) != 0) {
            continue;
        }
        const std::string option = line.substr(2, line.find(' ', 2) - 2);
        options++;
        const ChildResult late = Sim({"-n", option}, "\x1b");
        EXPECT_EQ(late.status, 1) << option;
        EXPECT_EQ(late.err, "ravlo-sim: " + option +
                                " comes after the program's options; give the virtual PC's options first\n");
    }
    EXPECT_GE(options, 20u) << help.out;
}
}  // namespace

namespace {

// Each standard stream closed by the shell before the program starts: the
// files the program opens must not take its place.
TEST(StandardStreams, AClosedOneIsNotTakenByTheProgramsFiles) {
    const std::string sim = std::string("'") + RAVLO_SIM_PATH + "' --ideal ";
    // An ESC in the file: read as a key, it would abandon the download.
    const std::string program = "10 A\x1b B\n20 C";
    const std::string listing = "10 A\x1b B\r\n20 C\r\n";
    // Enough port messages that the 512-byte block of standard output fills
    // while the upload has its file open: were that file descriptor 1, the
    // block would be written into it.
    std::string ports;
    std::string before_upload = Banner + Download;
    while ((before_upload + Opening).size() <= 512) {
        ports += "-p 1 ";
        before_upload += PortOne;
    }
    ASSERT_LE(before_upload.size(), 512u);
    struct Case {
        const char* what;
        std::string command;  // run by the shell in a fresh folder
        std::string out;      // its output, the program's and the shell's
        std::string file;     // the file the check reads
        std::string content;  // what that file must hold
    };
    const Case cases[] = {
        {"standard output", sim + ports + "-n -d in.bas -u out.bas >&-; echo status $?", "status 0\n", "out.bas",
         listing},
        {"standard input", sim + "-n -d in.bas -u out.bas <&-; echo status $?",
         Banner + PortOne + Download + Upload + "status 0\n", "out.bas", listing},
        // The virtual PC's complaint about its trace goes nowhere, not into
        // the key log opened just before.
        {"standard error", sim + "--keylog keys --trace no-such-dir/trace -t 2>&-; echo status $?", "status 1\n",
         "keys", ""},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        write_file(dir.file("in.bas"), program);
        const ChildResult r = run_child({"/bin/sh", "-c", c.command}, "", dir.path(), 60);
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(read_file(dir.file(c.file)), c.content) << c.what;
        EXPECT_TRUE(file_exists(dir.file(c.file))) << c.what;
    }
}

}  // namespace

namespace {

// No port where the kernel lists none: the message stays as it is, and
// standard error says what to do, the USB adapter that cannot do included.
TEST(MissingPort, RavloSaysWhatToDoAfterTheMessage) {
    struct stat info;
    const bool kernel_lists_ports = stat("/proc/sys/dev/parport/parport0", &info) == 0;
    const ChildResult r = run_child({RAVLO_PATH, "-p", "9", "-t"}, "\x1b", "", 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, Banner + "Can't find address of parallel port 9...\n");
    if (kernel_lists_ports) {
        EXPECT_EQ(r.err.rfind("ravlo: the kernel lists ", 0), 0u) << r.err;
        return;
    }
    for (const char* advice : {"ravlo: the kernel lists no parallel port 9 (no /proc/sys/dev/parport/parport8)",
                               "sudo modprobe parport_pc ppdev", "BIOS", "sudo usermod -aG lp",
                               "A USB-to-parallel printer adapter cannot drive the cable"}) {
        EXPECT_NE(r.err.find(advice), std::string::npos) << advice << "\n" << r.err;
    }
}

}  // namespace
