// The three actions on a wire with random faults, from a seed that is
// printed, so that a failure replays with RAVLO_FAULT_SEED=seed. The number
// of cases is RAVLO_FAULT_CASES (2,000 by default).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fault_device.h"

namespace {

uint64_t FromEnvironment(const char* name, uint64_t otherwise) {
    const char* text = getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WireUnderFaults, EveryActionKeepsTheRulesAndStopsAtEscape) {
    const uint64_t seed = FromEnvironment("RAVLO_FAULT_SEED", std::random_device{}());
    const uint64_t cases = FromEnvironment("RAVLO_FAULT_CASES", 2000);
    printf("wire under faults: seed %llu (RAVLO_FAULT_SEED=%llu replays it)\n",
           static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    std::mt19937_64 random(seed);
    // The actions write only through the file they are given (an unnamed
    // one here): nothing may appear in the working folder.
    const std::vector<std::string> before = Entries(".");
    uint64_t exchanges = 0, faults = 0, by_escape = 0, completed = 0, lost = 0;
    uint64_t per_action[3] = {};
    uint64_t run = 0;
    for (uint64_t n = 0; n < cases && !HasFailure(); n++, run++) {
        // A head that picks action, flags, fault rate, ESC and delay, and
        // a text, then random bytes for the faults.
        std::vector<uint8_t> input(6 + random() % 300);
        for (uint8_t& b : input) {
            b = static_cast<uint8_t>(random());
        }
        const WireCaseReport report = run_wire_case(input.data(), input.size());
        SCOPED_TRACE("case " + std::to_string(n));
        per_action[report.action]++;
        exchanges += report.exchanges;
        faults += report.faults;
        by_escape += report.ended_by_escape;
        completed += report.completed;
        // Lost: what a download that no ESC stopped did not type, and what
        // an upload file lacks of the listing the rules give.
        if ((report.action == 0 && !report.ended_by_escape) || report.action == 1) {
            lost += report.bytes_expected - report.bytes_done;
        }
    }
    printf("wire under faults: %llu cases (%llu downloads, %llu uploads, %llu terminal), %llu exchanges, "
           "%llu faulty answers, %llu ended by ESC, %llu completed, %llu bytes lost, %d failed\n",
           static_cast<unsigned long long>(run), static_cast<unsigned long long>(per_action[0]),
           static_cast<unsigned long long>(per_action[1]), static_cast<unsigned long long>(per_action[2]),
           static_cast<unsigned long long>(exchanges), static_cast<unsigned long long>(faults),
           static_cast<unsigned long long>(by_escape), static_cast<unsigned long long>(completed),
           static_cast<unsigned long long>(lost), HasFailure() ? 1 : 0);
    EXPECT_EQ(Entries("."), before) << "a file appeared in the working folder";
    EXPECT_GT(completed, 0u) << "no action ever completed: the device is too faulty to test anything";
    EXPECT_GT(by_escape, 0u);
}

}  // namespace
