// A stand-in platform for the link's own tests: it records every register
// access, answers status reads with scripted bits, and has a keyboard whose
// keys become available at chosen exchanges.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

struct PortAccess {
    bool write;
    uint16_t address;
    uint8_t value;
};

struct RecordingPlatform {
    std::vector<PortAccess> accesses;
    // Bits answered on status bit 6, one per status read, most significant
    // first; once used up, idle_bit.
    std::deque<bool> status_bits;
    bool idle_bit = true;
    // Keys and the number of status reads after which each becomes
    // available (8 reads make one exchange).
    struct TimedKey {
        uint64_t after_reads;
        int key;
    };
    std::deque<TimedKey> keys;
    uint64_t status_reads = 0;
    // The monotonic clock: each reading is ns_per_clock_read later than the
    // one before; by default time stands still.
    uint64_t clock_ns = 0;
    uint64_t ns_per_clock_read = 0;
    // Standard error as a terminal (a progress line is drawn there) or as a
    // file, and the size regular_file_size gives for any file.
    bool error_is_terminal = false;
    long long file_size = -1;

    void reset();
    // Device bytes answered one per exchange of 8 status reads.
    void answer_bytes(const std::vector<uint8_t>& bytes);
    void key_after_exchanges(uint64_t exchanges, int key);
    // The bytes the PC sent, read back from the data-register writes, 8 per
    // byte, with the clock pulses of each exchange counted.
    std::vector<uint8_t> sent_bytes() const;
    std::vector<int> pulses_per_exchange() const;
};

extern RecordingPlatform Recorder;

// A fresh recorder and port 1 in its starting state, as before an action,
// with WaitDelay 1 and the device's input line known empty (LineTyped 0);
// the set-up's own accesses and message are left out.
// Status bit 6 reads idle_bit once the script is used up.
void StartRecordedPort(bool idle_bit);

constexpr uint16_t RecordedBase = 0x378;

// The bytes of text, to answer with.
std::vector<uint8_t> Bytes(const std::string& text);
// What the device answers to get the PC through the lock.
inline const std::string Locked = std::string(5, '\x80') + "\x01\x01";
// An unnamed file holding bytes, read from its start.
FILE* FileWith(const std::string& bytes);
