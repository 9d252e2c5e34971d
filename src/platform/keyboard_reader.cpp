#include "platform/keyboard_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool KeyboardReader::key_waiting() {
    if (next_ < count_) {
        return true;
    }
    if (ended_) {
        return false;
    }
    return take_input();
}

int KeyboardReader::next_key() {
    for (;;) {
        if (key_waiting()) {
            return codes_[next_++];
        }
        if (ended_) {
            for (;;) {
                pause();
            }
        }
        pollfd input{fd_, POLLIN, 0};
        poll(&input, 1, -1);
    }
}

bool KeyboardReader::settle() {
    next_ = 0;
    count_ = decoder_.end_of_read(codes_);
    decoder_.abandon();
    return count_ > 0;
}

bool KeyboardReader::take_input() {
    for (;;) {
        const int wait_ms = decoder_.inside_sequence() ? continuation_wait_ms_ : 0;
        pollfd input{fd_, POLLIN, 0};
        const int ready = poll(&input, 1, wait_ms);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            return settle();
        }
        uint8_t bytes[ReadSize];
        const ssize_t got = ready < 0 ? -1 : read(fd_, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return settle();
        }
        if (got <= 0) {
            // End of input, or a terminal that has gone away.
            ended_ = true;
            return settle();
        }
        const size_t size = static_cast<size_t>(got);
        next_ = 0;
        if (mode_ == Mode::Bytes) {
            std::memcpy(codes_, bytes, size);
            count_ = size;
            return true;
        }
        count_ = decoder_.feed({bytes, size}, codes_);
        // A read that filled the whole buffer may have stopped just after the
        // ESC that begins a sequence; its ESC is settled once nothing more is
        // waiting.
        if (size < sizeof bytes) {
            count_ += decoder_.end_of_read({codes_ + count_, sizeof codes_ - count_});
        }
        if (count_ > 0) {
            return true;
        }
        // All of it was swallowed, or belongs to a sequence still open.
    }
}
