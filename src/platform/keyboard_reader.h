// The keyboard behind kbhit and getch: key codes read from a file descriptor.
//
// In Terminal mode the bytes go through the KeyDecoder; a read that ends
// inside an escape sequence is given a short wait for the rest (the terminal
// writes a sequence at once, so the rest is already on its way). In Bytes
// mode, for input that is not a terminal, each byte read is one key as it
// stands.
//
// Polling costs one poll() call when nothing is waiting; no state is kept
// about an earlier "nothing", so input that arrives over time (a pipe written
// by another process) is seen as soon as it is there. Nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/key_decoder.h"

class KeyboardReader {
public:
    enum class Mode : uint8_t { Bytes, Terminal };

    // How long a read that ended inside an escape sequence waits for the rest.
    static constexpr int ContinuationWaitMs = 30;
    // The most bytes taken from the descriptor at once.
    static constexpr size_t ReadSize = 64;

    constexpr KeyboardReader(int fd, Mode mode, int continuation_wait_ms = ContinuationWaitMs)
        : fd_(fd), mode_(mode), continuation_wait_ms_(continuation_wait_ms) {}

    // True when a key code is waiting; never waits, except for the rest of an
    // escape sequence whose beginning has arrived.
    bool key_waiting();

    // The next key code, 0 to 255, waiting for one when none is waiting. Once
    // the input has ended no key comes any more, and this waits for ever (until
    // a signal ends the program), as for a keyboard nobody types on.
    int next_key();

    // True once the descriptor has reached its end or failed.
    bool ended() const { return ended_; }

private:
    // Takes what the descriptor has; true when that gave key codes.
    bool take_input();
    // No more bytes are waiting: settles an ESC or a sequence left open.
    bool settle();

    int fd_;
    Mode mode_;
    int continuation_wait_ms_;
    bool ended_ = false;
    KeyDecoder decoder_{};
    // Decoded codes not yet handed out: codes_[next_] to codes_[count_ - 1].
    uint8_t codes_[KeyDecoder::max_codes(ReadSize)] = {};
    size_t next_ = 0;
    size_t count_ = 0;
};
