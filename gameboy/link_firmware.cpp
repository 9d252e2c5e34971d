#include "gameboy/link_firmware.h"

#include <algorithm>

#include "gameboy/link_codes.h"

namespace gameboy {

LinkFirmware::LinkFirmware(int ack_delay) : ack_delay_(std::max(ack_delay, 1)) {}

bool LinkFirmware::is_keystroke(uint8_t byte) {
    return byte == KeyBackspace || (byte >= KeyReturn && byte <= 127 && byte != LinkAttention);
}

void LinkFirmware::attention() {
    if (answering_) {
        return;  // the answers already on their way stand
    }
    answering_ = true;
    ready_ = false;
    answer_at_ = exchange_ + AnswerDelay;
    ready_at_ = answer_at_ + ReadyDelay;
}

int LinkFirmware::receive(uint8_t byte) {
    exchange_++;
    took_key_ = false;
    if (byte == LinkAttention) {
        attention();
    } else if (ready_ && is_keystroke(byte) && key_count_ < KeyBufferSize) {
        keys_[(key_head_ + key_count_) % KeyBufferSize] = byte;
        key_count_++;
        took_key_ = true;
    }

    if (!head_counting_ && key_count_ > 0) {
        head_counting_ = true;
        head_countdown_ = ack_delay_;
    }
    if (head_counting_ && --head_countdown_ == 0) {
        // The next key's turn starts with the next exchange.
        head_counting_ = false;
        const uint8_t key = keys_[key_head_];
        key_head_ = (key_head_ + 1) % KeyBufferSize;
        key_count_--;
        return key;
    }
    return -1;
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
