// Replays a fuzz target's seed corpus: every file in the target's seed folder
// goes through the target once, as libFuzzer would give it, so that the
// normal test command runs each target's checks without clang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_check.h"

namespace {

std::vector<std::filesystem::path> SeedFiles() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_SEED_DIR)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzSeeds, EverySeedPassesTheTargetsChecks) {
    const std::vector<std::filesystem::path> files = SeedFiles();
    ASSERT_GE(files.size(), 5u) << "seed corpus " << FUZZ_SEED_DIR;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A copy of exactly the input's size, so that a read past the end
        // is seen by AddressSanitizer.
        std::vector<uint8_t> exact(bytes);
        LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
    }
    printf("%zu seeds replayed\n", files.size());
}

}  // namespace
