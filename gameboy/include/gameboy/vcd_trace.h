// A value change dump (IEEE 1364) of the link's three lines and of the
// GameBoy's serial port state, for GTKWave or PulseView: "armed" is high
// while the port takes clock edges, so a pulse it misses shows as a clock
// edge while armed is low. Times are nanoseconds of the clock the caller
// stamps the changes with, counted from an origin. The lines start as a
// resting link has them (clock high, data to the GameBoy low, data from it
// high, armed); a call that repeats a line's level writes nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace gameboy {

class VcdTrace {
public:
    // Opens path for writing; ok() tells whether it could. Time origin_ns is
    // the dump's time 0; earlier times count as 0.
    explicit VcdTrace(const std::string& path, uint64_t origin_ns = 0);
    ~VcdTrace();
    VcdTrace(const VcdTrace&) = delete;
    VcdTrace& operator=(const VcdTrace&) = delete;

    bool ok() const;
    // Writes the closing time and closes the file; false when anything of
    // the dump could not be written (a full disk). Later changes are
    // dropped.
    bool close();
    // Each line's change at time ns. Changes come in the order of their
    // times; one that comes earlier than the last is taken at the last.
    void clock(bool high, uint64_t ns);
    void data_to_gameboy(bool high, uint64_t ns);
    void data_from_gameboy(bool high, uint64_t ns);
    void armed(bool high, uint64_t ns);

private:
    enum Line : uint8_t { Clock = 1, DataToGameBoy = 2, DataFromGameBoy = 4, Armed = 8 };
    void change(Line line, char id, bool high, uint64_t ns);
    void stamp(uint64_t ns);

    FILE* file_ = nullptr;
    uint64_t origin_ns_ = 0;
    uint64_t last_ns_ = 0;  // the time of the last group of changes
    uint8_t levels_ = Clock | DataFromGameBoy | Armed;
    uint8_t in_group_ = 0;  // the lines the last group has changed already
};

}  // namespace gameboy
