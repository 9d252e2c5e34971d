// The real BASIC listings that the corpus checks run, found where
// RAVLO_CORPUS_DIR says: they live outside the project.
#pragma once

#include <filesystem>
#include <vector>

// The .bas files of the corpus folder in name order; empty when
// RAVLO_CORPUS_DIR is not set (the check is then skipped).
std::vector<std::filesystem::path> corpus_programs();
