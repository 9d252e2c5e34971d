#include "gameboy/vcd_trace.h"

#include <ctime>

namespace gameboy {

namespace {

constexpr char ClockId = 'c';
constexpr char DataToGameBoyId = 'i';
constexpr char DataFromGameBoyId = 'o';
constexpr size_t BufferSize = 1 << 20;

uint64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

VcdTrace::VcdTrace(const std::string& path) {
    file_ = fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        return;
    }
    setvbuf(file_, nullptr, _IOFBF, BufferSize);
    start_ns_ = MonotonicNs();
    fputs("$version ravlo-sim link trace $end\n"
          "$timescale 1 ns $end\n"
          "$scope module link $end\n",
          file_);
    fprintf(file_, "$var wire 1 %c clock $end\n", ClockId);
    fprintf(file_, "$var wire 1 %c data_to_gameboy $end\n", DataToGameBoyId);
    fprintf(file_, "$var wire 1 %c data_from_gameboy $end\n", DataFromGameBoyId);
    fputs("$upscope $end\n"
          "$enddefinitions $end\n"
          "#0\n"
          "$dumpvars\n",
          file_);
    fprintf(file_, "%d%c\n", (levels_ & Clock) ? 1 : 0, ClockId);
    fprintf(file_, "%d%c\n", (levels_ & DataToGameBoy) ? 1 : 0, DataToGameBoyId);
    fprintf(file_, "%d%c\n", (levels_ & DataFromGameBoy) ? 1 : 0, DataFromGameBoyId);
    fputs("$end\n", file_);
    // The initial values are the group at time 0.
    in_group_ = Clock | DataToGameBoy | DataFromGameBoy;
}

VcdTrace::~VcdTrace() {
    close();
}

bool VcdTrace::close() {
    if (file_ == nullptr) {
        return false;
    }
    // A closing time, so that the last values last a while: readers take
    // the last time as the end of the capture.
    const uint64_t now = MonotonicNs() - start_ns_;
    stamp(now > last_ns_ ? now : last_ns_ + 1);
    const bool written = ferror(file_) == 0;
    const bool closed = fclose(file_) == 0;
    file_ = nullptr;
    return written && closed;
}

bool VcdTrace::ok() const {
    return file_ != nullptr;
}

void VcdTrace::clock(bool high) {
    change(Clock, ClockId, high);
}

void VcdTrace::data_to_gameboy(bool high) {
    change(DataToGameBoy, DataToGameBoyId, high);
}

void VcdTrace::data_from_gameboy(bool high) {
    change(DataFromGameBoy, DataFromGameBoyId, high);
}

void VcdTrace::stamp(uint64_t ns) {
    // "#<decimal>\n" without printf's cost.
    char text[24];
    char* end = text + sizeof text;
    char* p = end;
    *--p = '\n';
    do {
        *--p = static_cast<char>('0' + ns % 10);
        ns /= 10;
    } while (ns != 0);
    *--p = '#';
    fwrite(p, 1, static_cast<size_t>(end - p), file_);
}

void VcdTrace::change(Line line, char id, bool high) {
    if (file_ == nullptr || ((levels_ & line) != 0) == high) {
        return;
    }
    levels_ = static_cast<uint8_t>(high ? (levels_ | line) : (levels_ & ~line));
    uint64_t now = MonotonicNs() - start_ns_;
    if (now <= last_ns_) {
        // Within the same nanosecond: joins the last group unless this line
        // has changed in it already, then the next nanosecond.
        now = (in_group_ & line) != 0 ? last_ns_ + 1 : last_ns_;
    }
    if (now != last_ns_) {
        stamp(now);
        last_ns_ = now;
        in_group_ = 0;
    }
    in_group_ |= line;
    putc(high ? '1' : '0', file_);
    putc(id, file_);
    putc('\n', file_);
}

}  // namespace gameboy
