// What a download's progress line on a terminal last said.
#pragma once

#include <string>

// The bytes of its file the download has read, as the progress line last
// showed them ("123 of 80000 bytes"); 0 before the first.
inline long bytes_shown(const std::string& output) {
    const size_t at = output.rfind(" of ");
    if (at == std::string::npos) {
        return 0;
    }
    size_t start = at;
    while (start > 0 && output[start - 1] >= '0' && output[start - 1] <= '9') start--;
    return start == at ? 0 : std::stol(output.substr(start, at - start));
}
