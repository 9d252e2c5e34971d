// The parallel ports of this run: one entry for each port that the kernel's
// table has named to the program, keyed by the kernel's port number
// (parport<index>), with its base address, its device node, and how its
// registers are reached once the first access has opened it.
#pragma once

#include <cstdint>

enum class PortAccess : uint8_t { NotOpen, Ppdev, DirectIo };

struct KnownPort {
    int index = -1;      // the kernel's parport<index>
    uint16_t base = 0;   // the data register; status and control follow it
    PortAccess access = PortAccess::NotOpen;
    int fd = -1;         // the ppdev descriptor, with PortAccess::Ppdev
    char device[32] = "";  // /dev/parport<index>
    uint64_t noted = 0;  // when it was last noted, to find the oldest
};

// Notes that the kernel's parport<index> has its registers at base. A run
// notes a handful of ports at most; when the table is full the port noted
// longest ago that was never opened makes room, and when every one is open
// the program ends with a message.
void remember_parallel_port(int index, uint16_t base);

// The noted port whose three registers (base to base + 2) include address;
// nullptr when there is none. No two ports the kernel lists overlap.
KnownPort* parallel_port_at(uint16_t address);

// Every entry, for the code that opens and closes them.
constexpr int MaxKnownPorts = 16;
KnownPort* known_ports();
