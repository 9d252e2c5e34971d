#include "corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

std::vector<std::filesystem::path> corpus_programs() {
    std::vector<std::filesystem::path> programs;
    const char* folder = getenv("RAVLO_CORPUS_DIR");
    if (folder == nullptr || *folder == '\0') {
        return programs;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".bas") programs.push_back(entry.path());
    }
    std::sort(programs.begin(), programs.end());
    // A folder that is named but holds nothing is an error, not a skip.
    EXPECT_FALSE(programs.empty()) << "no .bas files in " << folder;
    return programs;
}
