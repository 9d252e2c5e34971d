#include "known_ports.h"

namespace {

struct KnownPort {
    int index;
    uint16_t base;
};

// A run looks up a handful of ports at most; the oldest entry makes room
// when more come.
constexpr int MaxKnownPorts = 16;
KnownPort Known[MaxKnownPorts];
int KnownCount = 0;
int NextToReplace = 0;

}  // namespace

void remember_parallel_port(int index, uint16_t base) {
    for (int i = 0; i < KnownCount; i++) {
        if (Known[i].index == index) {
            Known[i].base = base;
            return;
        }
    }
    if (KnownCount < MaxKnownPorts) {
        Known[KnownCount++] = {index, base};
        return;
    }
    Known[NextToReplace] = {index, base};
    NextToReplace = (NextToReplace + 1) % MaxKnownPorts;
}

int parallel_port_at(uint16_t address, uint16_t* base) {
    // The latest lookup wins where two ports would overlap.
    for (int i = KnownCount - 1; i >= 0; i--) {
        if (static_cast<uint16_t>(address - Known[i].base) <= 2) {
            *base = Known[i].base;
            return Known[i].index;
        }
    }
    return -1;
}
