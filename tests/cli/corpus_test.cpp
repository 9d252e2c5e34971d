// Real BASIC listings, quirks and all, typed into the virtual GameBoy and
// listed back in one command line, as users do. The listings live outside
// the project: the test runs when RAVLO_CORPUS_DIR names their folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "corpus.h"
#include "listing_model.h"
#include "messages.h"

namespace {

TEST(Corpus, ListingsComeBackAsTheEditingRulesSay) {
    const std::vector<std::filesystem::path> programs = corpus_programs();
    if (programs.empty()) {
        GTEST_SKIP() << "RAVLO_CORPUS_DIR names no corpus";
    }

    size_t lines = 0;
    for (const std::filesystem::path& program : programs) {
        SCOPED_TRACE(program.filename().string());
        ScratchDir dir;
        const ChildResult r = run_child(
            {RAVLO_SIM_PATH, "--ideal", "-w", "1", "-n", "-d", program.string(), "-u", dir.file("back.bas")});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_EQ(r.out, messages::Banner + messages::PortOne + messages::Download + messages::Upload);
        const std::string listing = read_file(dir.file("back.bas"));
        EXPECT_EQ(listing, listing_after_download(read_file(program.string())));
        lines += static_cast<size_t>(std::count(listing.begin(), listing.end(), '\n'));
    }
    RecordProperty("programs", static_cast<int>(programs.size()));
    RecordProperty("lines", static_cast<int>(lines));
}

// A game of the corpus that rings the bell when it is won, and how to win
// it: the answers of a first game that shows its secret (it is lost, or
// won by trying everything), and the answer that the secret makes of it.
struct BellGame {
    const char* file;
    std::vector<std::string> showing;
    std::regex secret;
    std::function<std::string(const std::smatch&)> winning;
};

// The file itself types "run" and the game's answers after the listing.
std::string WithAnswers(const std::string& listing, const std::vector<std::string>& answers) {
    std::string text = listing;
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += "run\n";
    for (const std::string& answer : answers) text += answer + "\n";
    return text;
}

TEST(Corpus, GamesThatRingTheBellWhenRunByTheFileAreNoSlip) {
    const std::vector<std::filesystem::path> programs = corpus_programs();
    if (programs.empty()) {
        GTEST_SKIP() << "RAVLO_CORPUS_DIR names no corpus";
    }
    const std::vector<BellGame> games = {
        {"hurkle.bas",
         {"0,0", "0,0", "0,0", "0,0", "0,0"},
         std::regex("THE HURKLE IS AT +([0-9]+) , ([0-9]+)"),
         [](const std::smatch& m) { return m[1].str() + "," + m[2].str(); }},
        {"letter.bas",
         {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
          "V", "W", "X", "Y", "Z"},
         std::regex("YOU GOT IT IN ([0-9]+) GUESSES"),
         [](const std::smatch& m) { return std::string(1, static_cast<char>('A' + std::stoi(m[1].str()) - 1)); }},
    };
    for (const BellGame& game : games) {
        SCOPED_TRACE(game.file);
        const auto program = std::find_if(programs.begin(), programs.end(),
                                          [&](const std::filesystem::path& p) { return p.filename() == game.file; });
        ASSERT_NE(program, programs.end());
        const std::string listing = read_file(program->string());
        ScratchDir dir;
        const std::string transcript = dir.file("transcript");
        // Each run powers a fresh GameBoy on: its random numbers come again.
        const auto play = [&](const std::vector<std::string>& answers) {
            write_file(dir.file("game.bas"), WithAnswers(listing, answers));
            return run_child({RAVLO_SIM_PATH, "--ideal", "--phase", "0", "--transcript", transcript, "-w", "1", "-n",
                              "-d", dir.file("game.bas")});
        };
        const ChildResult shown = play(game.showing);
        ASSERT_EQ(shown.status, 0) << shown.out << shown.err;
        const std::string told = read_file(transcript);
        std::smatch secret;
        ASSERT_TRUE(std::regex_search(told, secret, game.secret)) << told.substr(told.size() > 600 ? told.size() - 600 : 0);
        const ChildResult won = play({game.winning(secret)});
        EXPECT_EQ(won.status, 0) << won.out << won.err;
        EXPECT_EQ(won.out, messages::Banner + messages::PortOne + messages::Download);
        EXPECT_NE(read_file(transcript).find("\a\a\a"), std::string::npos) << "the game did not ring";
    }
}

}  // namespace
