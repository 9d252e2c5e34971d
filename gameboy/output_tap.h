// Where the interpreter's output goes on its way out.
#pragma once

#include <cstdint>
#include <string>

#include "gameboy/output_sink.h"

namespace gameboy {

// The interpreter's output, its echo included: to the link, and to the screen
// and the transcript (the link's own answers go to the link alone). The
// screen is any sink that shows what is printed.
class OutputTap final : public OutputSink {
public:
    OutputTap(OutputSink& link, OutputSink& screen, std::string& transcript, bool keep_transcript)
        : link_(link), screen_(screen), transcript_(transcript), keep_transcript_(keep_transcript) {}

    using OutputSink::put;
    void put(uint8_t byte) override {
        link_.put(byte);
        screen_.put(byte);
        if (keep_transcript_) {
            transcript_.push_back(static_cast<char>(byte));
        }
        if (also_ != nullptr) {
            also_->put(byte);
        }
    }

    // Where the bytes go besides (null for nowhere).
    void also_to(OutputSink* sink) { also_ = sink; }

private:
    OutputSink& link_;
    OutputSink& screen_;
    std::string& transcript_;
    const bool keep_transcript_;
    OutputSink* also_ = nullptr;
};

}  // namespace gameboy
