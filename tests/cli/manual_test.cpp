// The manual page is the reference of both programs: its option lists name
// exactly the options that ravlo's and ravlo-sim's help texts name, with the
// same value names; ravlo's help keeps its text as it always was, and a
// last line of it names the manual for the options added since.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "child_process.h"
#include "messages.h"

namespace {

// "-w" or "--phase N": an option and the name of its value, if any.
using OptionSet = std::set<std::string>;

std::string Unescaped(std::string text) {
    for (size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) {
        text.erase(at, 1);
    }
    return text;
}

// The options of the manual's section title: the first line after each .TP,
// ".B \-x" or ".BI \-\-name " VALUE"".
OptionSet ManualOptions(const std::string& title) {
    std::istringstream manual(read_file(PROJECT_SOURCE_DIR "/doc/ravlo.1"));
    OptionSet options;
    bool inside = false;
    bool after_tp = false;
    for (std::string line; std::getline(manual, line);) {
        if (line.rfind(".SH ", 0) == 0) {
            inside = line == ".SH " + title;
            continue;
        }
        if (!inside) {
            continue;
        }
        if (line == ".TP") {
            after_tp = true;
            continue;
        }
        if (after_tp) {
            after_tp = false;
            std::istringstream words(Unescaped(line));
            std::string macro, option, value;
            words >> macro >> option;
            if (macro == ".BI") {
                std::getline(words, value);
                value = value.substr(value.find_first_not_of(" \""));
                value = value.substr(0, value.find('"'));
            }
            options.insert(value.empty() ? option : option + " " + value);
        }
    }
    return options;
}

TEST(Manual, NamesTheOptionsOfRavlosHelpAndThoseAddedSince) {
    const ChildResult help = run_child({RAVLO_PATH});
    // The help text as it always was, byte for byte, then one line.
    ASSERT_EQ(help.out.rfind(messages::Banner + messages::ClassicHelp, 0), 0u) << help.out;
    const std::string since = help.out.substr(messages::Banner.size() + messages::ClassicHelp.size());
    ASSERT_EQ(std::count(since.begin(), since.end(), '\n'), 1) << since;
    ASSERT_EQ(since.back(), '\n') << since;
    EXPECT_NE(since.find("ravlo(1)"), std::string::npos) << since;

    // The classic lines: "\t-a\tAdd AUTO suffix to download".
    OptionSet shown;
    std::istringstream lines(messages::ClassicHelp);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 3 && line[0] == '\t' && line[1] == '-' && line[3] == '\t') {
            shown.insert(line.substr(1, 2));
        }
    }
    EXPECT_EQ(shown.size(), 9u);
    // The last line's words that are options: "-g,", "--bridge.".
    OptionSet added;
    std::istringstream words(since);
    for (std::string word; words >> word;) {
        if (word[0] == '-') {
            added.insert(word.substr(0, word.find_first_of(",.:;")));
        }
    }
    // The manual lists the classic options and those the line names, and
    // no other.
    OptionSet manual;
    for (const char* section : {"OPTIONS", "BRIDGE CABLE"}) {
        for (const std::string& option : ManualOptions(section)) {
            manual.insert(option.substr(0, option.find(' ')));
        }
    }
    OptionSet expected = shown;
    expected.insert(added.begin(), added.end());
    EXPECT_EQ(manual, expected) << since;
    EXPECT_EQ(added, (OptionSet{"-g", "--verify", "--bridge"})) << since;
}

TEST(Manual, NamesTheOptionsOfRavloSimsHelpWithTheirValues) {
    // ravlo-sim's help: "  --phase N      framing phase ...".
    const ChildResult help = run_child({RAVLO_SIM_PATH, "--help"});
    ASSERT_EQ(help.status, 0);
    OptionSet shown;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  --", 0) != 0) {
            continue;
        }
        std::istringstream words(line);
        std::string option, value;
        words >> option >> value;
        const bool is_value = !value.empty() && value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
        shown.insert(is_value ? option + " " + value : option);
    }
    EXPECT_GE(shown.size(), 20u) << help.out;
    EXPECT_EQ(ManualOptions("VIRTUAL PC OPTIONS"), shown);
}

}  // namespace
