// Real BASIC listings, quirks and all, typed into the virtual GameBoy and
// listed back in one command line, as users do. The listings live outside
// the project: the test runs when RAVLO_CORPUS_DIR names their folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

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

}  // namespace
