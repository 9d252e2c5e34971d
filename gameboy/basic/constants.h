// Figures and codes the interpreter's files share (the codes it shares
// with the rest of the device are in codes.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codes.h"

namespace gameboy::basic {

// The largest numbers, as Microsoft's binary formats hold them.
constexpr double LargestSingle = 1.7014117331926443e38;  // 2^127 - 2^103
constexpr double LargestDouble = 1.7014118346046923e38;  // 2^127 - 2^71
constexpr size_t ZoneWidth = 14;
constexpr int NoLine = -2;
constexpr uint32_t FirstRandom = 0x4FC752;  // RND's state at power-on and RUN

}  // namespace gameboy::basic
