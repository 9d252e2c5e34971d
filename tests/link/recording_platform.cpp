#include "recording_platform.h"

#include <gtest/gtest.h>

#include "actions/typing.h"
#include "link/port.h"
#include "platform/platform.h"

RecordingPlatform Recorder;

void StartRecordedPort(bool idle_bit) {
    Recorder.reset();
    WaitDelay = 1;
    WireGapUs = 0;
    data_port = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();  // the word about a -w that is too fast
    SetInitPort();
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    Recorder.accesses.clear();
    Recorder.idle_bit = idle_bit;
    // The device's input line known empty, as an action that ended as it
    // should leaves it: an action then types only its own bytes.
    LineTyped = 0;
}

void RecordingPlatform::reset() {
    *this = RecordingPlatform{};
}

void RecordingPlatform::answer_bytes(const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; bit--) {
            status_bits.push_back(((byte >> bit) & 1) != 0);
        }
    }
}

void RecordingPlatform::key_after_exchanges(uint64_t exchanges, int key) {
    keys.push_back({exchanges * 8, key});
}

std::vector<uint8_t> RecordingPlatform::sent_bytes() const {
    std::vector<uint8_t> bytes;
    int bits = 0;
    uint8_t byte = 0;
    for (const PortAccess& access : accesses) {
        if (access.write && access.address == RecordedBase) {
            byte = static_cast<uint8_t>((byte << 1) | (access.value & 1));
            if (++bits == 8) {
                bytes.push_back(byte);
                bits = 0;
                byte = 0;
            }
        }
    }
    return bytes;
}

std::vector<int> RecordingPlatform::pulses_per_exchange() const {
    // An exchange ends with its eighth status read.
    std::vector<int> pulses;
    int count = 0;
    int reads = 0;
    for (const PortAccess& access : accesses) {
        if (access.write && access.address == RecordedBase + 2 && access.value == 1) {
            count++;
        }
        if (!access.write && access.address == RecordedBase + 1 && ++reads == 8) {
            pulses.push_back(count);
            count = 0;
            reads = 0;
        }
    }
    return pulses;
}

void platform_start(int*, char***) {}

void port_write(uint16_t address, uint8_t value) {
    Recorder.accesses.push_back({true, address, value});
}

uint8_t port_read(uint16_t address) {
    Recorder.accesses.push_back({false, address, 0});
    if (address != RecordedBase + 1) {
        return 0xFF;
    }
    Recorder.status_reads++;
    bool bit = Recorder.idle_bit;
    if (!Recorder.status_bits.empty()) {
        bit = Recorder.status_bits.front();
        Recorder.status_bits.pop_front();
    }
    // An idle printer port's other status bits, with the line on bit 6.
    return static_cast<uint8_t>(0x9F | (bit ? 0x40 : 0));
}

uint16_t parallel_port_base(int n) {
    return n == 1 ? RecordedBase : 0;
}

uint64_t monotonic_ns() {
    return Recorder.clock_ns += Recorder.ns_per_clock_read;
}

// Like a real port: the device's needs are not known.
bool device_timing(uint64_t*, uint64_t*) {
    return false;
}

bool error_stream_is_terminal() {
    return Recorder.error_is_terminal;
}

void error_line_showing(bool) {}

void end_error_line() {}

// No signals here: nothing is ever held.
void hold_ending_signals(bool) {}

bool ending_signal_came() {
    return false;
}

int kbhit() {
    return !Recorder.keys.empty() && Recorder.keys.front().after_reads <= Recorder.status_reads;
}

int getch() {
    const int key = Recorder.keys.front().key;
    Recorder.keys.pop_front();
    return key;
}

// The files here are regular ones: a byte is always ready.
int read_file_byte(FILE* fp) {
    return fgetc(fp);
}

FILE* download_file_open(const char* name) {
    return fopen(name, "rb");
}

long long regular_file_size(FILE*) {
    return Recorder.file_size;
}

bool download_file_changed(FILE*) {
    return false;
}

void parallel_port_missing_advice(int) {}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

FILE* FileWith(const std::string& bytes) {
    FILE* fp = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), fp);
    rewind(fp);
    return fp;
}
