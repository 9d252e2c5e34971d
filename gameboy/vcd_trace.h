// A value change dump (IEEE 1364) of the link's three lines, time-stamped in
// nanoseconds from the monotonic clock, for GTKWave or PulseView.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace gameboy {

class VcdTrace {
public:
    // Opens path for writing; ok() tells whether it could.
    explicit VcdTrace(const std::string& path);
    ~VcdTrace();
    VcdTrace(const VcdTrace&) = delete;
    VcdTrace& operator=(const VcdTrace&) = delete;

    bool ok() const;
    void clock(bool high);
    void data_to_gameboy(bool high);
    void data_from_gameboy(bool high);

private:
    void change(char id, bool high);
    FILE* file_ = nullptr;
    uint64_t start_ns_ = 0;
    uint64_t last_ns_ = 0;
    bool stamped_ = false;
};

}  // namespace gameboy
