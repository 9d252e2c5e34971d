// The page's PC for the bridge board: a browser reaches no parallel port,
// so the board's serial line is the only cable.
#include <cstdio>

#include "platform/console.h"
#include "platform/platform.h"

void platform_start(int* /*argc*/, char*** /*argv*/) {
    console_start();
}

void port_write(uint16_t /*address*/, uint8_t /*value*/) {}

uint8_t port_read(uint16_t /*address*/) {
    return 0xFF;
}

uint16_t parallel_port_base(int /*n*/) {
    return 0;
}

void parallel_port_missing_advice(int /*n*/) {
    fprintf(stderr, "A web page reaches no parallel port: connect the USB bridge board.\n");
}

bool device_timing(uint64_t* /*rearm_ns*/, uint64_t* /*access_ns*/) {
    return false;
}
