// What the PC types for a download file, and what the interpreter's editing
// rules make of it: the expected listing. Each rule is written from the
// rules as the README and the interpreter's header state them (the model is
// editing_model.h), not from the virtual GameBoy's code or output, so that
// each checks the other.
#pragma once

#include <string>

// The bytes the PC types for a file: 13 to 127 as they stand, a line feed
// that does not follow a carriage return as a carriage return, everything
// else skipped; and when something was typed and the last of it was not a
// carriage return, one carriage return more, which enters the last line.
std::string typed_bytes(const std::string& file);

// The listing an upload writes after "new" and the file were typed: lines in
// ascending order of their numbers, "number text" and CR LF each.
std::string listing_after_download(const std::string& file);
