// Scratch folders and whole files, for tests and the runs they make: portable
// (std::filesystem), so that the tests built for Windows have them too.
#pragma once

#include <string>
#include <vector>

// A fresh empty directory under the system's temporary directory, its name
// starting with prefix, removed with everything in it when the object goes.
class ScratchDir {
public:
    explicit ScratchDir(const char* prefix = "ravlo-test");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Whole-file helpers.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// The names in a directory (hidden ones too, not "." and ".."), sorted.
std::vector<std::string> files_in(const std::string& directory);
