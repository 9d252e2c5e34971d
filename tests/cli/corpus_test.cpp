// Real BASIC listings, quirks and all, typed into the virtual GameBoy and
// listed back in one command line, as users do. The listings live outside
// the project: the test runs when RAVLO_CORPUS_DIR names their folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "child_process.h"
#include "listing_model.h"
#include "messages.h"

namespace {

TEST(Corpus, ListingsComeBackAsTheEditingRulesSay) {
    const char* folder = getenv("RAVLO_CORPUS_DIR");
    if (folder == nullptr || *folder == '\0') {
        GTEST_SKIP() << "RAVLO_CORPUS_DIR is not set";
    }
    std::vector<std::filesystem::path> programs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".bas") programs.push_back(entry.path());
    }
    std::sort(programs.begin(), programs.end());
    ASSERT_FALSE(programs.empty()) << "no .bas files in " << folder;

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
