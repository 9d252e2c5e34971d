// The virtual PC's table of options: each name found whole and only whole,
// each once, each with its own help lines.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/sim/sim_option_table.h"

namespace {

TEST(SimOptionTable, FindsEachNameWholeAndNothingElse) {
    std::set<std::string> names;
    for (const SimOptionEntry& entry : SimOptions) {
        const std::string name = entry.name;
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
        EXPECT_EQ(FindSimOption(entry.name), &entry) << name;
        // Cut short, run on, with a value joined to it, with one dash, in
        // capitals: none of them is the option.
        for (const std::string& near : {name.substr(0, name.size() - 1), name + "x", name + "=1", name.substr(1),
                                        std::string("--") + static_cast<char>(name[2] - 'a' + 'A') + name.substr(3)}) {
            const SimOptionEntry* found = FindSimOption(near.c_str());
            EXPECT_TRUE(found == nullptr || found->name == near) << near;
        }
    }
    for (const char* other : {"", "-", "--", "-p", "-t", "--bridge", "--verify"}) {
        EXPECT_EQ(FindSimOption(other), nullptr) << other;
    }
}

// The help shows each option on a line of its own that begins with its
// name, and one whose value follows it names the value there.
TEST(SimOptionTable, EachHelpBeginsWithItsOption) {
    for (const SimOptionEntry& entry : SimOptions) {
        const std::string help = entry.help;
        const std::string start = std::string("  ") + entry.name + " ";
        EXPECT_EQ(help.rfind(start, 0), 0u) << help;
        ASSERT_FALSE(help.empty());
        EXPECT_EQ(help.back(), '\n') << entry.name;
        const char after = help[start.size()];
        EXPECT_EQ(after >= 'A' && after <= 'Z', entry.takes_value) << help;
    }
}

}  // namespace
