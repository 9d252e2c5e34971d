// What the interpreter's editing rules make of a program typed into it: the
// expected listing, written independently of the virtual GameBoy's own code
// so that each checks the other.
#pragma once

#include <string>

// The bytes the PC types for a file: 13 to 127, with a line feed that does
// not follow a carriage return sent as a carriage return.
std::string typed_bytes(const std::string& file);

// The listing an upload writes after "new" and the file were typed: lines in
// ascending order of their numbers, "number text" and CR LF each.
std::string listing_after_download(const std::string& file);
