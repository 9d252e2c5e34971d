// Whether two names lead to one file: for the virtual PC's files, which
// must not be the files of the program's own actions.
#pragma once

#include <string>

// True when a and b name the same file, or, when neither is there yet,
// the same place for one.
bool same_file(const std::string& a, const std::string& b);
