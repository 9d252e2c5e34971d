// The three actions on a wire with random faults, from a seed that is
// printed, so that a failure replays with RAVLO_FAULT_SEED=seed. The number
// of cases is RAVLO_FAULT_CASES (2,000 by default). Besides the checks of
// each case (fault_device.h), a download or an upload that lost bytes must
// say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "actions/actions.h"
#include "fault_device.h"

namespace {

uint64_t FromEnvironment(const char* name, uint64_t otherwise) {
    const char* text = getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

// Whether the case is a download or an upload that ended, not by ESC,
// having lost bytes: a download that did not type all it had to (a mended
// one is counted up to the end of its file), an upload whose listing did
// not come whole.
bool LostBytes(const WireCaseReport& report) {
    if (report.ended_by_escape) {
        return false;
    }
    if (report.action == 0) {
        return !report.mended && report.bytes_done < report.bytes_expected;
    }
    return report.action == 1 && !report.completed;
}

// Whether the action's status says it ended as it should.
bool EndedWell(const WireCaseReport& report) {
    return report.status == (report.action == 0 ? DownloadDone : UploadWhole);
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
    uint64_t lost_bytes[2] = {};  // downloads and uploads that lost bytes, each checked to have said so
    uint64_t run = 0;
    for (uint64_t n = 0; n < cases && !HasFailure(); n++, run++) {
        // A head that picks action, flags, fault rate, ESC and delay, and
        // a text, then random bytes for the faults.
        std::vector<uint8_t> input(6 + random() % 300);
        for (uint8_t& b : input) {
            b = static_cast<uint8_t>(random());
        }
        SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(n));
        const WireCaseReport report = run_wire_case(input.data(), input.size());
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
        // An action that lost bytes says so: it ends with its failure status
        // (its success means all went well, or ESC) and a message on
        // standard error.
        lost_bytes[report.action == 0 ? 0 : 1] += LostBytes(report);
        if (LostBytes(report) && (EndedWell(report) || report.said.empty())) {
            const std::string what =
                report.action == 0 ? "the download typed " + std::to_string(report.bytes_done) + " of its " +
                                         std::to_string(report.bytes_expected) + " bytes"
                                   : "the upload's listing did not come whole (" +
                                         std::to_string(report.bytes_done) + " bytes of it written)";
            ADD_FAILURE() << "seed " << seed << " (RAVLO_FAULT_SEED=" << seed << " replays it), case " << n << ": "
                          << what << ", yet it ended with status " << report.status
                          << (EndedWell(report) ? ", its success," : "")
                          << (report.said.empty() ? " and said nothing" : " and said: " + report.said);
        }
    }
    printf("wire under faults: %llu cases (%llu downloads, %llu uploads, %llu terminal), %llu exchanges, "
           "%llu faulty answers, %llu ended by ESC, %llu completed, %llu bytes lost, %d failed\n",
           static_cast<unsigned long long>(run), static_cast<unsigned long long>(per_action[0]),
           static_cast<unsigned long long>(per_action[1]), static_cast<unsigned long long>(per_action[2]),
           static_cast<unsigned long long>(exchanges), static_cast<unsigned long long>(faults),
           static_cast<unsigned long long>(by_escape), static_cast<unsigned long long>(completed),
           static_cast<unsigned long long>(lost), HasFailure() ? 1 : 0);
    printf("wire under faults: %llu downloads and %llu uploads lost bytes (each must fail, with a message)\n",
           static_cast<unsigned long long>(lost_bytes[0]), static_cast<unsigned long long>(lost_bytes[1]));
    EXPECT_EQ(Entries("."), before) << "a file appeared in the working folder";
    EXPECT_GT(completed, 0u) << "no action ever completed: the device is too faulty to test anything";
    EXPECT_GT(by_escape, 0u);
}

}  // namespace
