// What the PC types of its own accord, besides a file and its commands, as
// the tests expect it in the virtual GameBoy's key log.
#pragma once

#include <string>

namespace typed_keys {

// A run's first download or upload makes sure the GameBoy's input line is
// empty before it types: one backspace, which an empty line takes as
// nothing and answers with nothing.
inline const std::string LineCheck = "\b";

}  // namespace typed_keys
