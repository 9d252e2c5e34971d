// What the state file's keeper writes and reads the same on every system:
// the names beside the file, quoted names, pieces joined without
// allocation (as a signal handler may), the file's text written through a
// buffer and taken into memory. The keepers themselves are state_file.cpp and its Windows form.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include "gameboy/memory.h"
#include "state_format.h"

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

// The state file's text on its way to the system through the keeper's
// buffer, no allocation: each time the buffer is full, and at flush,
// write_out takes what it holds.
class BufferedStateSink : public StateSink {
public:
    BufferedStateSink(char* buffer, size_t size) : buffer_(buffer), size_(size) {}

    bool put(const char* bytes, size_t size) override;
    bool flush();

protected:
    ~BufferedStateSink() = default;
    // Writes all of bytes; false when the system did not take them.
    virtual bool write_out(const char* bytes, size_t size) = 0;

private:
    char* const buffer_;
    const size_t size_;
    size_t used_ = 0;
};

// Takes the text read from the state file at path into memory; false with
// a message that names the file when the text is no state file's.
bool take_state_text(const std::string& path, const std::string& text, Memory& memory, std::string& error);

}  // namespace gameboy
