/*
 * Joins names into fixed buffers, batches outgoing state text for write_out, and hands text read
 * back to the parser, reporting failure through return values.
 */
#include "keeper_text.h"

#include "state_format.h"

namespace gameboy {

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

bool compose(char* out, size_t size, std::initializer_list<const char*> pieces) {
    size_t used = 0;
    bool whole = true;
    for (const char* piece : pieces) {
        for (; *piece != '\0'; piece++) {
            // One byte stays reserved for the terminator, so size 4 holds three characters; size
            // must be at least 1.
            if (used + 1 >= size) {
                whole = false;
                break;
            }
            out[used++] = *piece;
        }
    }
    out[used] = '\0';
    return whole;
}

bool BufferedStateSink::put(const char* bytes, size_t size) {
    for (size_t i = 0; i < size; i++) {
        if (used_ == size_ && !flush()) {
            return false;
        }
        buffer_[used_++] = bytes[i];
    }
    return true;
}

bool BufferedStateSink::flush() {
    const bool written = used_ == 0 || write_out(buffer_, used_);
    // Emptied even when write_out fails: those bytes are dropped, not retried.
    used_ = 0;
    return written;
}

bool take_state_text(const std::string& path, const std::string& text, Memory& memory, std::string& error) {
    std::string problem;
    // On success error keeps whatever it held.
    if (!parse_state(text, memory, problem)) {
        error = quoted(path) + " " + problem;
        return false;
    }
    return true;
}

}  // namespace gameboy
