#include "same_file.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "gameboy/state_file.h"

namespace {

// Where the file that path names is, or would be made: the folder's real
// path and the name, through the symbolic links of the last component.
std::string Place(const std::string& path) {
    const std::string behind = gameboy::file_behind(path);
    const size_t slash = behind.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : behind.substr(0, slash);
    const std::string name = slash == std::string::npos ? behind : behind.substr(slash + 1);
    char real[PATH_MAX];
    if (realpath(folder.c_str(), real) == nullptr) {
        return behind;
    }
    return std::string(real) + "/" + name;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    struct stat info_a;
    struct stat info_b;
    const bool a_exists = stat(a.c_str(), &info_a) == 0;
    const bool b_exists = stat(b.c_str(), &info_b) == 0;
    if (a_exists && b_exists) {
        return info_a.st_dev == info_b.st_dev && info_a.st_ino == info_b.st_ino;
    }
    return !a_exists && !b_exists && Place(a) == Place(b);
}

