// A value change dump (IEEE 1364) of the link's three lines, time-stamped in
// nanoseconds from the monotonic clock, for GTKWave or PulseView. The lines
// start as a resting link has them (clock high, data to the GameBoy low,
// data from it high); a call that repeats a line's level writes nothing.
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
    // Writes the closing time and closes the file; false when anything of
    // the dump could not be written (a full disk). Later changes are
    // dropped.
    bool close();
    void clock(bool high);
    void data_to_gameboy(bool high);
    void data_from_gameboy(bool high);

private:
    enum Line : uint8_t { Clock = 1, DataToGameBoy = 2, DataFromGameBoy = 4 };
    void change(Line line, char id, bool high);
    void stamp(uint64_t ns);

    FILE* file_ = nullptr;
    uint64_t start_ns_ = 0;
    uint64_t last_ns_ = 0;  // the time of the last group of changes
    uint8_t levels_ = Clock | DataFromGameBoy;
    uint8_t in_group_ = 0;  // the lines the last group has changed already
};

}  // namespace gameboy
