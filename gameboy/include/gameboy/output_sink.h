// Where the interpreter's output goes: the link's transmit queue today, and
// whatever else (a screen) is put in front of it later.
#pragma once

#include <cstdint>
#include <string_view>

namespace gameboy {

class OutputSink {
public:
    virtual void put(uint8_t byte) = 0;

    void put(std::string_view text) {
        for (const char c : text) {
            put(static_cast<uint8_t>(c));
        }
    }

protected:
    ~OutputSink() = default;
};

}  // namespace gameboy
