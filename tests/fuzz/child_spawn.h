// Runs an executable as a child for a fuzz target: standard input from a
// file, standard output and error into files, in a given folder, killed
// when it outlives its bound. Needs no test framework.
#pragma once

#include <string>
#include <vector>

struct SpawnResult {
    int status = -1;        // exit status, or -1 when it did not exit
    int signal = 0;         // the signal that ended it
    bool timed_out = false; // it outlived the bound and was killed
};

SpawnResult spawn_and_wait(const std::vector<std::string>& argv, const std::string& input_path,
                           const std::string& output_path, const std::string& error_path,
                           const std::string& cwd, int timeout_ms);

// A fresh folder under the system's temporary folder, removed with what it
// holds when the object goes.
class FuzzFolder {
public:
    explicit FuzzFolder(const char* prefix);
    ~FuzzFolder();
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_whole_file(const std::string& path);
void write_whole_file(const std::string& path, const std::string& bytes);
