// ravlo's ports on Windows: none. A program reaches a parallel port's
// registers there only through a kernel driver of its own; ravlo on Windows
// drives the USB bridge board (--bridge COM3).
#include <cstdio>

#include "platform/platform.h"

uint16_t parallel_port_base(int) {
    return 0;
}

void parallel_port_missing_advice(int) {
    fprintf(stderr,
            "ravlo: on Windows a parallel port's registers need a kernel driver, which ravlo does not have:\n"
            "  it drives the USB bridge board instead. Give the board's COM port (the Device Manager\n"
            "  lists it under \"Ports (COM & LPT)\"): ravlo --bridge COM3 -g auto -t\n");
}

// Never reached: no port is ever found.
void port_write(uint16_t, uint8_t) {}

uint8_t port_read(uint16_t) {
    return 0xFF;
}

bool device_timing(uint64_t*, uint64_t*) {
    return false;
}
