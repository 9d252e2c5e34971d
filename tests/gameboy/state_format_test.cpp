// The state file's format apart from the file: a refusal says why without
// naming any file (its keeper does), and printing stops at the first piece
// its sink cannot take, as a save on a full disk must.
#include <gtest/gtest.h>

#include <string>

#include "gameboy/memory.h"

// Inside the virtual GameBoy:
#include "state_format.h"

namespace gameboy_test {
namespace {

using gameboy::Memory;

TEST(StateFormat, ARefusalSaysWhyForTheFilesNameToPrecede) {
    Memory memory;
    std::string problem;
    EXPECT_FALSE(gameboy::parse_state("", memory, problem));
    EXPECT_EQ(problem, "is not a ravlo-sim state file");
    EXPECT_FALSE(gameboy::parse_state("ravlo-sim state 1\nrun-at-power-on no\nprogram 0\n", memory, problem));
    EXPECT_EQ(problem, "line 4: expected \"saved\" and its number of lines, found the end of the file");
}

// Takes room bytes, then nothing; counts the pieces offered after it first
// refused one.
class FullSink final : public gameboy::StateSink {
public:
    explicit FullSink(size_t room) : room_(room) {}

    bool put(const char* bytes, size_t size) override {
        if (refused_) {
            offered_after_refusal++;
            return false;
        }
        if (taken.size() + size > room_) {
            refused_ = true;
            return false;
        }
        taken.append(bytes, size);
        return true;
    }

    std::string taken;
    int offered_after_refusal = 0;

private:
    const size_t room_;
    bool refused_ = false;
};

TEST(StateFormat, PrintingStopsAtTheFirstPieceTheSinkCannotTake) {
    Memory memory;
    memory.program = {{10, "PRINT \"\\\""}, {20, std::string("A\x7f", 2) + "B"}};
    memory.saved = {{65535, "END"}};
    const std::string text = gameboy::state_text(memory);
    for (size_t room = 0; room < text.size(); room++) {
        SCOPED_TRACE(room);
        FullSink sink(room);
        EXPECT_FALSE(gameboy::print_state(memory, sink));
        EXPECT_EQ(text.compare(0, sink.taken.size(), sink.taken), 0);
        EXPECT_EQ(sink.offered_after_refusal, 0);
    }
    FullSink roomy(text.size());
    EXPECT_TRUE(gameboy::print_state(memory, roomy));
    EXPECT_EQ(roomy.taken, text);
}

}  // namespace
}  // namespace gameboy_test
