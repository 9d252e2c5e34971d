#include "link_firmware.h"

#include <algorithm>

#include "codes.h"

namespace gameboy {

LinkFirmware::LinkFirmware(int ack_delay) : ack_delay_(std::max(ack_delay, 1)) {}

bool LinkFirmware::is_keystroke(uint8_t byte) {
    return byte == KeyBackspace || (byte >= KeyReturn && byte <= HighestKey && byte != LinkAttention);
}

void LinkFirmware::attention(bool came_in_step) {
    if (answering_) {
        return;  // the answers already on their way stand
    }
    answering_ = true;
    ready_ = false;
    ready_brings_step_ = came_in_step;
    settled_ = false;
    answer_at_ = exchange_ + AnswerDelay;
    ready_at_ = answer_at_ + ReadyDelay;
}

void LinkFirmware::buffer(int key) {
    if (key_count_ < KeyBufferSize) {
        keys_[(key_head_ + key_count_) % KeyBufferSize] = static_cast<uint16_t>(key);
        key_count_++;
        keys_since_ready_++;
        took_key_ = true;
        buffered_ = key;
    }
}

int LinkFirmware::receive(uint8_t byte) {
    exchange_++;
    took_key_ = false;
    idle_run_ = byte == LinkIdle ? idle_run_ + 1 : 0;
    // Signs that the PC is out of step: a byte no PC in step sends, or two
    // bytes other than idle in a row (an extended key's code excepted).
    const bool stray = byte != LinkIdle && byte != 0 && byte != KeyBreak && !is_keystroke(byte) &&
                       byte != LinkAttention;
    const bool crowded = byte != LinkIdle && last_not_idle_ && !extended_next_;
    last_not_idle_ = byte != LinkIdle;
    // A 2 is the break key only while a program runs or waits for INPUT; at
    // the prompt no PC in step sends it, and it is what a pulse lost at the
    // end of a search for the gap most often brings.
    const bool idle_break = byte == KeyBreak && !break_allowed_;
    if (stray || crowded || idle_break) {
        in_step_ = false;
        ready_brings_step_ = false;  // an attention being answered was a lock's too
    }
    if (at_sign_next_) {
        // A 0x40 while in step: the PC typed "@" when it now waits with idle
        // bytes; when the bytes go on shifted (0x20...), it was the first
        // byte of a lock out of step, and the attention: the PC is out of
        // step (crowded, above), and the shifted bytes are no keys.
        at_sign_next_ = false;
        if (byte == LinkIdle) {
            at_sign_idles_ = AtSignIdles - 1;  // this one is the first
        } else {
            exchange_--;
            attention(false);
            exchange_++;
        }
    } else if (at_sign_idles_ > 0) {
        if (byte == LinkAttention) {
            // The first 0x40 was a lock's, begun in step, and this is its
            // attention: the PC has been out of step since that lock began.
            at_sign_idles_ = 0;
            in_step_ = false;
        } else if (byte != LinkIdle || --at_sign_idles_ == 0) {
            at_sign_idles_ = 0;
            buffer(LinkAttention);
        }
    }
    if (break_next_) {
        // The break key is followed by an idle byte; a 2 amid other bytes
        // is one of a lock's shifted idle bytes.
        break_next_ = false;
        break_taken_ = break_allowed_ && byte == LinkIdle;
    }
    if (extended_next_) {
        extended_next_ = false;
        if (ready_ && byte >= 1 && byte <= HighestKey) {
            buffer(Extended + byte);
        } else {
            // A PC in step sends an extended key's two codes back to back:
            // a 0 followed by anything else is a slipped PC's idle byte.
            in_step_ = false;
        }
    } else if (byte == LinkAttention && ready_ && in_step_ && !crowded && keys_since_ready_ > 0) {
        at_sign_next_ = true;
    } else if (byte == LinkAttention) {
        // Amid other bytes (crowded) a 0x40 is one of a lock's shifted idle
        // bytes while the PC seeks its framing: answered, but no sign that
        // the PC is in step; its own attention follows intact idle bytes.
        attention(!crowded);
    } else if (ready_ && byte == 0) {
        extended_next_ = true;
    } else if (ready_ && byte == KeyBreak) {
        break_next_ = true;
    } else if (ready_ && is_keystroke(byte)) {
        buffer(byte);
    }

    if (ready_ && idle_run_ >= SettleIdles) {
        settled_ = true;
    }

    if (!head_counting_ && key_count_ > 0) {
        head_counting_ = true;
        head_countdown_ = ack_delay_;
    }
    if (head_counting_ && head_countdown_ > 0) {
        head_countdown_--;
    }
    if (head_counting_ && head_countdown_ == 0 && !holding_) {
        // The next key's turn starts with the next exchange.
        return take_key();
    }
    return -1;
}

int LinkFirmware::take_key() {
    if (key_count_ == 0) {
        return -1;
    }
    head_counting_ = false;
    const int key = keys_[key_head_];
    key_head_ = (key_head_ + 1) % KeyBufferSize;
    key_count_--;
    return key;
}

bool LinkFirmware::take_break() {
    const bool taken = break_taken_;
    break_taken_ = false;
    return taken;
}

void LinkFirmware::acknowledge() {
    transmit_.push_back(LinkAck);
}

void LinkFirmware::put(uint8_t byte) {
    transmit_.push_back(byte);
}

uint8_t LinkFirmware::next_byte() {
    if (answering_) {
        if (exchange_ == answer_at_) {
            return LinkAck;
        }
        if (exchange_ == ready_at_) {
            answering_ = false;
            ready_ = true;
            in_step_ = ready_brings_step_;
            keys_since_ready_ = 0;
            return LinkAck;
        }
    }
    if (transmit_.empty()) {
        return LinkIdle;
    }
    const uint8_t byte = transmit_.front();
    transmit_.pop_front();
    return byte;
}

}  // namespace gameboy
