// The layer check on small trees written for each case: a tree of two parts,
// a program (src/, a low layer and a top one) and a library (dev/, a public
// face and its inside), changed by each case in one place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "layer_rules.h"

namespace {

namespace fs = std::filesystem;

using Files = std::vector<std::pair<std::string, std::string>>;

const std::string program_rules =
    "# The program\n"
    "\n"
    "- layer base: src/base/*.h, src/base/*.cpp \xE2\x80\x94 may include: os\n"
    "- layer top: src/*.cpp, src/*.h \xE2\x80\x94 may include: base, dev\n";

// Its include roots are src/ and dev/include/; dev/ is named only in a
// comment, and the other folders are outside the tree or CMake's own.
const Files clean_tree = {
    {"CMakeLists.txt",
     "add_library(core STATIC src/main.cpp)  # target_include_directories(core PUBLIC dev)\n"
     "target_include_directories(core PUBLIC src)\n"
     "target_include_directories(face SYSTEM\n"
     "  INTERFACE ${PROJECT_SOURCE_DIR}/dev/include /usr/include/libpng $<BUILD_INTERFACE:dev>)\n"},
    {"README.md", "# A tree\n\nNo rules here.\n"},
    {"src/README.md", program_rules},
    {"src/CMakeLists.txt", "# not a source file\n"},
    {"src/base/clock.h", "#pragma once\n#include <cstdint>\n"},
    {"src/base/clock.cpp", "#include \"clock.h\"\n#include <unistd.h>\n#include <stdio.h>\n"},
    {"src/app.h", "#pragma once\n#include \"base/clock.h\"\n"},
    {"src/main.cpp", "#include \"app.h\"\n#include \"dev/face.h\"\n#include <vector>\n"},
    {"dev/README.md",
     "- layer public: dev/include/dev/*.h \xE2\x80\x94 may include: nothing\n"
     "- layer inner: dev/*.cpp, dev/*.h \xE2\x80\x94 may include: public\n"},
    {"dev/include/dev/face.h", "#pragma once\n"},
    {"dev/inner.h", "#pragma once\n#include \"dev/face.h\"\n"},
    {"dev/face.cpp", "#  include \"dev/face.h\"\n#include \"inner.h\"  // beside it\n"},
    {"tests/unchecked.cpp", "#include \"../src/base/clock.h\"\n#include <sys/stat.h>\n"},
};

struct ExpectedFailure {
    std::string file;
    int line;
    std::vector<std::string> mentions;
};

struct Case {
    const char* name;
    Files changes;
    std::vector<ExpectedFailure> failures;
    std::vector<std::string> more_parts = {};
};

const Case cases[] = {
    {"CleanTree", {}, {}},
    // The packages npm installs are no part of the source: neither their
    // files nor their READMEs are read.
    {"NodeModulesLeftOut",
     {{"src/node_modules/pkg/README.md", "- layer broken\n"},
      {"src/node_modules/pkg/index.cpp", "#include \"../../app.h\"\n#include <sys/stat.h>\n"}},
     {}},
    {"LowerIncludesHigher",
     {{"src/base/clock.cpp", "#include \"clock.h\"\n#include \"../app.h\"\n"}},
     {{"src/base/clock.cpp", 2, {"\"../app.h\"", "layer base (src)", "layer top (src)"}}}},
    {"OsHeaderAboveThePlatform",
     {{"src/main.cpp", "#include \"app.h\"\n#include <vector>\n#include <sys/stat.h>\n"}},
     {{"src/main.cpp", 3, {"<sys/stat.h>", "layer top (src)", "os"}}}},
    {"SignalHIsOs",
     {{"src/main.cpp", "#include <csignal>\n#include <signal.h>\n"}},
     {{"src/main.cpp", 2, {"<signal.h>", "layer top (src)", "os"}}}},
    {"FileInNoLayer",
     {{"src/extra/tool.cpp", "int tool();\n"}},
     {{"src/extra/tool.cpp", 0, {"no layer"}}}},
    {"QuotedIncludeThroughARoot",
     {{"src/base/clock.cpp", "#include \"clock.h\"\n#include \"dev/face.h\"\n"}},
     {{"src/base/clock.cpp", 2, {"dev/include/dev/face.h", "layer base (src)", "layer public (dev)"}}}},
    {"QuotedIncludeBesideItsFileFirst",
     {{"src/base/app.h", "#pragma once\n"},
      {"src/base/clock.cpp", "#include \"clock.h\"\n#include \"app.h\"\n"}},
     {}},
    {"AngleIncludeThroughARootIsNoOsHeader",
     {{"src/base/clock.cpp", "#include <dev/face.h>\n"}},
     {{"src/base/clock.cpp", 1, {"layer base (src)", "layer public (dev)"}}}},
    {"AnotherPartsInside",
     {{"src/main.cpp", "#include \"dev/face.h\"\n#include \"../dev/inner.h\"\n"}},
     {{"src/main.cpp", 2, {"dev/inner.h", "layer top (src)", "layer inner (dev)"}}}},
    // A face in two layers: its data below the inside, its entry above it.
    // From outside the part's name reaches both; the inside reaches only
    // the data.
    {"FaceInTwoLayers",
     {{"dev/README.md",
       "- layer public-data: dev/include/dev/data.h \xE2\x80\x94 may include: nothing\n"
       "- layer inner: dev/*.h \xE2\x80\x94 may include: public-data\n"
       "- layer public: dev/include/dev/*.h \xE2\x80\x94 may include: public-data\n"
       "- layer body: dev/*.cpp \xE2\x80\x94 may include: inner, public\n"},
      {"dev/include/dev/data.h", "#pragma once\n"},
      {"dev/include/dev/face.h", "#pragma once\n#include \"dev/data.h\"\n"},
      {"dev/inner.h", "#pragma once\n#include \"dev/data.h\"\n#include \"dev/face.h\"\n"},
      {"src/main.cpp", "#include \"dev/data.h\"\n#include \"dev/face.h\"\n"}},
     {{"dev/inner.h", 3, {"dev/include/dev/face.h", "layer inner (dev)", "layer public (dev)"}}}},
    {"LibraryUnnamed",
     {{"src/main.cpp", "#include <png.h>\n"}},
     {{"src/main.cpp", 1, {"<png.h>", "layer top (src)", "lib:png"}}}},
    {"LibraryNamed",
     {{"src/README.md",
       "- layer base: src/base/*.h, src/base/*.cpp \xE2\x80\x94 may include: os\n"
       "- layer top: `src/*.cpp`, `src/*.h` \xE2\x80\x94 may include: base, dev, lib:png\n"},
      {"src/main.cpp", "#include <png.h>\n"}},
     {}},
    {"QuotedIncludeOfNoFile",
     {{"src/main.cpp", "#include \"app.h\"\n#include \"inner.h\"\n"}},
     {{"src/main.cpp", 2, {"\"inner.h\"", "no file"}}}},
    {"MissingColon",
     {{"src/README.md", program_rules + "- layer extra src/extra/* \xE2\x80\x94 may include: base\n"}},
     {{"src/README.md", 5, {"a layer line reads"}}}},
    {"HyphenForTheDash",
     {{"src/README.md", program_rules + "- layer extra: src/extra/* - may include: base\n"}},
     {{"src/README.md", 5, {"a layer line reads"}}}},
    {"UnknownName",
     {{"src/README.md", program_rules + "- layer extra: src/tools/*.cpp \xE2\x80\x94 may include: bsae\n"},
      {"src/tools/tool.cpp", "int tool();\n"}},
     {{"src/README.md", 5, {"bsae", "no README states"}}}},
    {"GlobOutsideItsFolder",
     {{"src/README.md", program_rules + "- layer extra: dev/*.cpp \xE2\x80\x94 may include: base\n"}},
     {{"src/README.md", 5, {"dev/*.cpp", "not a path under src/"}}}},
    {"StaleGlob",
     {{"src/README.md", program_rules + "- layer gone: src/gone/*.cpp \xE2\x80\x94 may include: base\n"}},
     {{"src/README.md", 5, {"src/gone/*.cpp", "layer gone (src)", "matches no file"}}}},
    {"ExpectedPartWithoutRules", {}, {{"fw/README.md", 0, {"fw/", "no layer rules"}}}, {"fw"}},
    {"TwoLayersMatchAlike",
     {{"src/README.md", program_rules + "- layer twin: src/base/*.cpp \xE2\x80\x94 may include: os\n"}},
     {{"src/base/clock.cpp", 0, {"layer base (src)", "layer twin (src)"}}}},
    {"TheLongerLiteralPrefixWins",
     {{"src/README.md", program_rules + "- layer clock: src/base/clock.cpp \xE2\x80\x94 may include: base\n"}},
     {{"src/base/clock.cpp", 2, {"<unistd.h>", "layer clock (src)", "os"}}}},
    {"LayerStatedAlikeTwice",
     {{"src/base/README.md", "- layer base: src/base/*.cpp, src/base/*.h \xE2\x80\x94 may include: os\n"}},
     {}},
    {"LayerStatedOtherwise",
     {{"src/base/README.md", "- layer base: src/base/*.h \xE2\x80\x94 may include: os\n"}},
     {{"src/base/README.md", 1, {"layer base", "stated otherwise", "src/README.md:3"}}}},
};

void PrintTo(const Case& test_case, std::ostream* out) {
    *out << test_case.name;
}

class LayerRules : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "layer_rules_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        if (!root_.empty()) {
            fs::remove_all(root_);
        }
    }
    void write(const Files& files) {
        for (const auto& [path, text] : files) {
            fs::create_directories((root_ / path).parent_path());
            std::ofstream(root_ / path, std::ios::binary) << text;
        }
    }
    fs::path root_;
};

TEST_P(LayerRules, FindsWhatItShould) {
    const Case& test_case = GetParam();
    write(clean_tree);
    write(test_case.changes);
    std::vector<std::string> parts = {"src", "dev"};
    parts.insert(parts.end(), test_case.more_parts.begin(), test_case.more_parts.end());
    const layers::Report report = layers::check_layers(root_, parts);

    std::string found;
    for (const auto& failure : report.failures) {
        found += "  " + layers::describe(failure) + "\n";
    }
    ASSERT_EQ(report.failures.size(), test_case.failures.size()) << found;
    for (std::size_t index = 0; index < test_case.failures.size(); ++index) {
        const auto& expected = test_case.failures[index];
        const auto& failure = report.failures[index];
        EXPECT_EQ(failure.file, expected.file) << found;
        EXPECT_EQ(failure.line, expected.line) << found;
        for (const auto& mention : expected.mentions) {
            EXPECT_NE(failure.text.find(mention), std::string::npos) << "\"" << mention << "\" in\n" << found;
        }
    }
    // In a tree that keeps its layers, every source file of src/ and dev/ has
    // its place.
    if (test_case.failures.empty()) {
        std::set<std::string> sources;
        for (const Files* files : {&clean_tree, &test_case.changes}) {
            for (const auto& [path, text] : *files) {
                if ((path.starts_with("src/") || path.starts_with("dev/")) && !path.ends_with(".md") &&
                    !path.ends_with("CMakeLists.txt") && path.find("/node_modules/") == std::string::npos) {
                    sources.insert(path);
                }
            }
        }
        EXPECT_EQ(report.files_checked, sources.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, LayerRules, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
