// The interpreter's link layer, run once per completed exchange: it answers
// the PC's attention byte, takes keystrokes into a buffer while it is ready,
// hands them to the interpreter one at a time, and sends the interpreter's
// output, each key's acknowledgement after the output it caused.
//
//   attention 0x40 received at exchange k: "not ready"; the answer 0x01 is
//   loaded at exchange k + 2 and the ready byte 0x01 at exchange k + 5, and
//   from then on it is ready. Another 0x40 before that changes nothing.
//   Keys that come while it is not ready are dropped: a guess, since a PC
//   that types only after the ready byte, as every lock does, never shows
//   what a real interpreter does with them.
//
//   keystroke: while ready, a received 8 or 13 to 127, and a 0x40 while the
//   PC is in step. A 0 and the byte after it (1 to 127) are one extended key.
//
//   in step: the firmware cannot see the PC's framing, only the bytes it
//   brings, so it judges (a guess at what a real interpreter can follow):
//   the PC is in step from the ready byte of an attention that came after an
//   idle byte, with no sign of a PC out of step until that ready byte, on
//   (a 0x40 right after another byte other than idle is one of a lock's
//   shifted idle bytes: answered, but the PC is still seeking its framing,
//   and its own attention follows), until a byte
//   comes that a PC in step never sends: one of 1, 3 to 7, 9 to 12 or 0x81
//   to 0xFF, or a byte other than idle right after another (a PC in step
//   sends idle at least once between two keys, as it waits for each one's
//   acknowledgement; only an extended key's two codes come together, so a 0
//   followed by anything but a code of 1 to 127 is such a sign too), or a 2
//   while no program runs (the break key means nothing then). A
//   lock's shifted idle bytes (0x40, 0x20, 0x10, ... in a row) and a slipped
//   PC's idle bytes (0x01, 0x02, 0x04 ... each time) are both such bytes.
//   A 0x40 before any key since the last ready byte is the attention: a lock
//   timed by the clock lets a taken extra pulse reach the device as a 0x40
//   among intact idle bytes, answered as an attention, and its own attention
//   comes after that ready byte (so an "@" typed as the very first key after
//   a lock is taken for an attention).
//   A 0x40 while the PC is in step is decided by the bytes after it: idle
//   bytes (the PC waits for the acknowledgement), AtSignIdles of them with
//   no 0x40 among them, make it the key "@"; a 0x40 among them makes it a
//   lock's (a lock timed by the clock, begun in step, hands the GameBoy one
//   0x40 and then intact idle bytes up to its attention); anything else is
//   a lock's first shifted byte, and the attention at its own exchange: the
//   PC is out of step. Any other
//   0x40 is the attention, at the exchange it came in; so a control key such
//   as Ctrl-A typed in terminal mode makes the next "@" the attention.
//   The key at the head of the buffer is accepted ack_delay exchanges after
//   it became the head, counting the exchange it did so in: with 1 a key
//   received at exchange k is accepted at k and its output goes out from
//   k + 1 on. While the interpreter is busy the head waits for it.
//
//   break: a received 2 while a program runs or waits for INPUT is taken
//   with the idle byte that follows it, ahead of the buffer; a 2 followed
//   by anything else (a lock's shifted idle bytes: 0x04, 0x02, 0x01) and a
//   2 while nothing runs are nothing.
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
    static constexpr int Extended = 0x100;             // added to an extended key's code

    explicit LinkFirmware(int ack_delay);

    // Takes the byte of an exchange just completed. Returns the key accepted
    // at this exchange (Extended + code for an extended key), or -1. After a
    // key, the caller has it processed (its output put() here) and then
    // calls acknowledge().
    int receive(uint8_t byte);

    // Whether the interpreter takes keys now (holding: it does not), and
    // whether a break key would break anything; set before receive().
    void hold_keys(bool holding) { holding_ = holding; }
    void allow_break(bool allowed) { break_allowed_ = allowed; }
    // True once after an exchange brought the break key.
    bool take_break();

    // The key at the head of the buffer now, whatever its turn (-1 when
    // the buffer is empty): what the device takes once the cable is quiet.
    int take_key();

    size_t queued() const { return transmit_.size(); }  // bytes waiting to be sent

    // Whether the link is settled: true from power-on to the first
    // attention, then once ready with SettleIdles idle bytes in a row
    // received. A running program runs only then, so that a lock (which
    // needs idle bytes back) gets through however much the program prints:
    // a lock out of step brings the device a 0x40 among its shifted bytes.
    static constexpr int SettleIdles = 8;

    // A 0x40 after an acknowledgement and followed by idle bytes is the key
    // "@" once AtSignIdles of them have come without an attention: a lock
    // that starts in step, its first byte clocked with the extra pulse, brings
    // the device a 0x40 too, followed by intact idle bytes when the PC's
    // clock pulses come faster than the device re-arms, and its attention
    // after five of them.
    static constexpr int AtSignIdles = 16;
    bool settled() const { return settled_; }

    // Queues the acknowledgement of the key just accepted, after its output.
    void acknowledge();

    // The byte to send in the next exchange.
    uint8_t next_byte();

    // The transmit queue: output bytes, sent one per exchange in order. It
    // takes every byte: the interpreter prints only while the queue has
    // room, and waits for the link meanwhile.
    using OutputSink::put;
    void put(uint8_t byte) override;

    bool ready() const { return ready_; }
    // Whether the last exchange put a key into the key buffer, and which
    // (an "@" goes in with the idle byte after it).
    bool took_key() const { return took_key_; }
    int buffered_key() const { return buffered_; }

    static bool is_keystroke(uint8_t byte);

private:
    // Answers an attention; came_in_step says whether the PC is taken to be
    // in step from its ready byte on.
    void attention(bool came_in_step);

    int ack_delay_;
    uint64_t exchange_ = 0;  // exchanges completed

    bool ready_ = false;
    bool settled_ = true;
    int idle_run_ = 0;  // idle bytes received in a row
    bool took_key_ = false;
    int buffered_ = -1;
    bool holding_ = false;
    bool break_allowed_ = false;
    bool break_taken_ = false;
    bool break_next_ = false;      // a 2 came: a break if an idle byte follows
    bool extended_next_ = false;   // a 0 came: the next byte is its code
    bool at_sign_next_ = false;    // a 0x40 came while the PC was in step: key or lock
    int at_sign_idles_ = 0;        // idle bytes still to come before that 0x40 is taken as "@"
    bool in_step_ = false;         // the PC is taken to be in step (see above)
    bool ready_brings_step_ = false;  // the attention being answered came in step
    int keys_since_ready_ = 0;        // keys taken since the last ready byte
    // The byte before this one was not idle; at power-on nothing is known of
    // the PC, and a PC's own attention comes only after idle bytes.
    bool last_not_idle_ = true;
    bool answering_ = false;
    uint64_t answer_at_ = 0;
    uint64_t ready_at_ = 0;

    void buffer(int key);

    std::array<uint16_t, KeyBufferSize> keys_{};
    size_t key_head_ = 0;
    size_t key_count_ = 0;
    bool head_counting_ = false;
    int head_countdown_ = 0;

    std::deque<uint8_t> transmit_;
};

}  // namespace gameboy
