#include "gameboy/vcd_trace.h"

namespace gameboy {

namespace {

constexpr char ClockId = 'c';
constexpr char DataToGameBoyId = 'i';
constexpr char DataFromGameBoyId = 'o';
constexpr char ArmedId = 'a';
constexpr size_t BufferSize = 1 << 20;
// How long the last values last after the last change.
constexpr uint64_t ClosingNs = 1000;

}  // namespace

VcdTrace::VcdTrace(const std::string& path, uint64_t origin_ns) : origin_ns_(origin_ns) {
    file_ = fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        return;
    }
    setvbuf(file_, nullptr, _IOFBF, BufferSize);
    fputs("$version ravlo-sim link trace $end\n"
          "$timescale 1 ns $end\n"
          "$scope module link $end\n",
          file_);
    fprintf(file_, "$var wire 1 %c clock $end\n", ClockId);
    fprintf(file_, "$var wire 1 %c data_to_gameboy $end\n", DataToGameBoyId);
    fprintf(file_, "$var wire 1 %c data_from_gameboy $end\n", DataFromGameBoyId);
    fprintf(file_, "$var wire 1 %c armed $end\n", ArmedId);
    fputs("$upscope $end\n"
          "$enddefinitions $end\n"
          "#0\n"
          "$dumpvars\n",
          file_);
    fprintf(file_, "%d%c\n", (levels_ & Clock) ? 1 : 0, ClockId);
    fprintf(file_, "%d%c\n", (levels_ & DataToGameBoy) ? 1 : 0, DataToGameBoyId);
    fprintf(file_, "%d%c\n", (levels_ & DataFromGameBoy) ? 1 : 0, DataFromGameBoyId);
    fprintf(file_, "%d%c\n", (levels_ & Armed) ? 1 : 0, ArmedId);
    fputs("$end\n", file_);
    // The initial values are the group at time 0.
    in_group_ = Clock | DataToGameBoy | DataFromGameBoy | Armed;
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
    stamp(last_ns_ + ClosingNs);
    const bool written = ferror(file_) == 0;
    const bool closed = fclose(file_) == 0;
    file_ = nullptr;
    return written && closed;
}

bool VcdTrace::ok() const {
    return file_ != nullptr;
}

void VcdTrace::clock(bool high, uint64_t ns) {
    change(Clock, ClockId, high, ns);
}

void VcdTrace::data_to_gameboy(bool high, uint64_t ns) {
    change(DataToGameBoy, DataToGameBoyId, high, ns);
}

void VcdTrace::data_from_gameboy(bool high, uint64_t ns) {
    change(DataFromGameBoy, DataFromGameBoyId, high, ns);
}

void VcdTrace::armed(bool high, uint64_t ns) {
    change(Armed, ArmedId, high, ns);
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

void VcdTrace::change(Line line, char id, bool high, uint64_t ns) {
    if (file_ == nullptr || ((levels_ & line) != 0) == high) {
        return;
    }
    levels_ = static_cast<uint8_t>(high ? (levels_ | line) : (levels_ & ~line));
    uint64_t now = ns > origin_ns_ ? ns - origin_ns_ : 0;
    if (now <= last_ns_) {
        // At the last group's time (or before it): joins that group unless
        // this line has changed in it already, then the next nanosecond.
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
