// The source tree against the layer rules its folders' READMEs state.
// RAVLO_LAYERS_ROOT checks another copy of the tree instead of this one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "layer_rules.h"

namespace {

TEST(Layers, TheTreeKeepsItsLayers) {
    const char* other_root = std::getenv("RAVLO_LAYERS_ROOT");
    const std::string root = other_root != nullptr && *other_root != '\0' ? other_root : PROJECT_SOURCE_DIR;
    const layers::Report report = layers::check_layers(root, {"src", "gameboy", "firmware", "web"});
    for (const auto& failure : report.failures) {
        ADD_FAILURE() << layers::describe(failure);
    }
    EXPECT_GT(report.files_checked, 0u);
    EXPECT_GT(report.includes_checked, 0u);
    std::printf("layers: %zu files, %zu includes, %zu broken\n", report.files_checked, report.includes_checked,
                report.failures.size());
}

}  // namespace
