// What the state file's keeper writes and reads the same on every system:
// the names beside the file, quoted names, pieces joined without
// allocation (as a signal handler may), and the file's text taken into
// memory. The keepers themselves are state_file.cpp and its Windows form.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include "gameboy/memory.h"

namespace gameboy {

// The file written beside the state file, name.tmp-PID, and the lock file
// beside it, name.lock.
constexpr char TemporaryMark[] = ".tmp-";
constexpr char LockMark[] = ".lock";

// 'path', as the keeper's messages show a name.
std::string quoted(const std::string& path);

// Copies the pieces one after another into out, cut to size; false when
// they did not fit. No allocation, no locale.
bool compose(char* out, size_t size, std::initializer_list<const char*> pieces);

// Takes the text read from the state file at path into memory; false with
// a message that names the file when the text is no state file's.
bool take_state_text(const std::string& path, const std::string& text, Memory& memory, std::string& error);

}  // namespace gameboy
