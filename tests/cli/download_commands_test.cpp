// The commands around a download reach the device in their fixed order,
// whatever the order of the flags on the command line.
#include <gtest/gtest.h>

#include <algorithm>

#include "child_process.h"
#include "typed_keys.h"

namespace {

struct Flag {
    std::string option;
    std::string typed;
    int place;  // where its command comes: before the file (0) or after it
};

const Flag Flags[] = {
    {"-n", "new\r", 0},
    {"-s", "save\r", 1},
    {"-a", "auto\r", 2},
    {"-r", "run\r", 3},
};

// Runs one download and returns what the device took, in order, after the
// check that its line is empty.
std::string Typed(const ScratchDir& dir, const std::vector<std::string>& options) {
    std::vector<std::string> args{RAVLO_SIM_PATH, "--ideal", "--keylog", dir.file("keys"), "-w", "5"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-d", "prog"});
    const ChildResult r = run_child(args, "", dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string keys = read_file(dir.file("keys"));
    EXPECT_EQ(keys.substr(0, typed_keys::LineCheck.size()), typed_keys::LineCheck);
    return keys.substr(typed_keys::LineCheck.size());
}

TEST(DownloadCommands, EveryCombinationAndOrderGivesTheFixedOrder) {
    ScratchDir dir;
    write_file(dir.file("prog.bas"), "10 PRINT \"X\"\n");
    int runs = 0;
    for (unsigned subset = 0; subset < 16; subset++) {
        std::vector<int> chosen;
        for (int i = 0; i < 4; i++) {
            if (subset & (1u << i)) chosen.push_back(i);
        }
        std::string expected;
        for (const int i : chosen) {
            if (Flags[i].place == 0) expected += Flags[i].typed;
        }
        expected += "10 PRINT \"X\"\r";
        for (const int i : chosen) {
            if (Flags[i].place > 0) expected += Flags[i].typed;
        }
        do {
            std::vector<std::string> options;
            for (const int i : chosen) options.push_back(Flags[i].option);
            EXPECT_EQ(Typed(dir, options), expected) << testing::PrintToString(options);
            runs++;
        } while (std::next_permutation(chosen.begin(), chosen.end()));
    }
    EXPECT_EQ(runs, 1 + 4 + 12 + 24 + 24);
}

TEST(DownloadCommands, FlagsAffectOnlyTheDownloadsAfterThem) {
    ScratchDir dir;
    write_file(dir.file("a.bas"), "10 A\n");
    write_file(dir.file("b.bas"), "20 B\n");
    const ChildResult r = run_child(
        {RAVLO_SIM_PATH, "--ideal", "--keylog", dir.file("keys"), "-w", "5", "-n", "-d", "a", "-r", "-d", "b"}, "", dir.path());
    EXPECT_EQ(r.status, 0);
    // The second download knows the line empty: the first one entered its
    // last line.
    EXPECT_EQ(read_file(dir.file("keys")), typed_keys::LineCheck + "new\r10 A\rnew\r20 B\rrun\r");
}

TEST(DownloadCommands, TheLastLineIsEnteredBeforeTheCommands) {
    // Without its own line end the last line would take the command as
    // more of its text ("999 ENDsave"), and nothing would be saved or run.
    struct Case {
        std::string file;
        std::string typed;
    };
    const Case cases[] = {
        {"10 A\n999 END", "10 A\r999 END\rsave\rauto\rrun\r"},
        {"10 A\n999 END\r\n", "10 A\r999 END\rsave\rauto\rrun\r"},
        {"10 A\n999 END\n", "10 A\r999 END\rsave\rauto\rrun\r"},
        {"10 A\n999 END\r", "10 A\r999 END\rsave\rauto\rrun\r"},
        {"", "save\rauto\rrun\r"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        write_file(dir.file("prog.bas"), c.file);
        EXPECT_EQ(Typed(dir, {"-s", "-a", "-r"}), c.typed) << testing::PrintToString(c.file);
    }
}

TEST(DownloadCommands, EmptyFileWithNewAndRun) {
    ScratchDir dir;
    write_file(dir.file("prog.bas"), "");
    EXPECT_EQ(Typed(dir, {"-r", "-n"}), "new\rrun\r");
}

TEST(DownloadCommands, SkippedAndSentBytes) {
    ScratchDir dir;
    write_file(dir.file("prog.bas"), std::string("10 A\tB\f\x1a\x1b\x7f\x80\xff\x01 C\r\n", 16));
    EXPECT_EQ(Typed(dir, {}), "10 AB\x1a\x1b\x7f C\r");
}

}  // namespace
