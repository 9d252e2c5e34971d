// The interpreter's link layer, run once per completed exchange: it answers
// the PC's attention byte, takes keystrokes into a buffer while it is ready,
// hands them to the interpreter one at a time, and sends the interpreter's
// output, each key's acknowledgement after the output it caused.
//
//   attention 0x40 received at exchange k: "not ready"; the answer 0x01 is
//   loaded at exchange k + 2 and the ready byte 0x01 at exchange k + 5, and
//   from then on it is ready. Another 0x40 before that changes nothing.
//
//   keystroke: while ready, a received 8 or 13 to 127 (but 0x40). The key at
//   the head of the buffer is accepted ack_delay exchanges after it became
//   the head, counting the exchange it did so in: with 1 a key received at
//   exchange k is accepted at k and its output goes out from k + 1 on.
//
// It starts "not ready": keys count only after an attention has been
// answered.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "gameboy/output_sink.h"

namespace gameboy {

class LinkFirmware final : public OutputSink {
public:
    static constexpr size_t KeyBufferSize = 256;       // keys beyond it are dropped
    static constexpr uint64_t AnswerDelay = 2;         // exchanges from attention to its answer
    static constexpr uint64_t ReadyDelay = 3;          // exchanges from the answer to ready

    explicit LinkFirmware(int ack_delay);

    // Takes the byte of an exchange just completed. Returns the key accepted
    // at this exchange, or -1. After a key, the caller has it processed
    // (its output put() here) and then calls acknowledge().
    int receive(uint8_t byte);

    // Queues the acknowledgement of the key just accepted, after its output.
    void acknowledge();

    // The byte to send in the next exchange.
    uint8_t next_byte();

    // The transmit queue: output bytes, sent one per exchange in order.
    using OutputSink::put;
    void put(uint8_t byte) override;

    bool ready() const { return ready_; }
    // Whether the byte of the last exchange went into the key buffer.
    bool took_key() const { return took_key_; }

    static bool is_keystroke(uint8_t byte);

private:
    void attention();

    int ack_delay_;
    uint64_t exchange_ = 0;  // exchanges completed

    bool ready_ = false;
    bool took_key_ = false;
    bool answering_ = false;
    uint64_t answer_at_ = 0;
    uint64_t ready_at_ = 0;

    std::array<uint8_t, KeyBufferSize> keys_{};
    size_t key_head_ = 0;
    size_t key_count_ = 0;
    bool head_counting_ = false;
    int head_countdown_ = 0;

    std::deque<uint8_t> transmit_;
};

}  // namespace gameboy
