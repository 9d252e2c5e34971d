// The layer check: which file of the source may include which.
//
// A folder's README states its layers, lowest first, in lines of this form:
//   - layer NAME: GLOB, GLOB — may include: NAME, NAME
// (an em dash with a space each side; "may include:" followed by nothing, or
// by "nothing", for a layer that includes only its own files). The rules in
// tests/layers/README.md say how files, includes and names are matched.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace layers {

// One broken rule: the file (relative to the checked root, '/'-separated),
// its line (0 when the failure is about the whole file), and what is wrong,
// naming the layers concerned.
struct Failure {
    std::string file;
    int line = 0;
    std::string text;
};

struct Report {
    std::vector<Failure> failures;
    std::size_t files_checked = 0;
    std::size_t includes_checked = 0;
};

// Checks the tree at root. Every folder named in expected_parts (a folder at
// the top of the tree) must state layer rules, so that the check cannot
// pass by checking nothing.
Report check_layers(const std::filesystem::path& root, const std::vector<std::string>& expected_parts);

// "file:line: text", or "file: text" for a failure about a whole file.
std::string describe(const Failure& failure);

}  // namespace layers
