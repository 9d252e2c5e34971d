// The parallel ports that the kernel's table has named to the program: for
// each one the kernel's port index (parport<index>) and its base address, so
// that a register address can be traced back to the device that drives it.
#pragma once

#include <cstdint>

// Notes that the kernel's parport<index> has its registers at base.
void remember_parallel_port(int index, uint16_t base);

// The kernel's index of the remembered port whose three registers (base to
// base + 2) include address, with its base; -1 when there is none.
int parallel_port_at(uint16_t address, uint16_t* base);
