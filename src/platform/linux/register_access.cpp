// Register access to a real parallel port.
#include "platform/platform.h"

void port_write(uint16_t /*address*/, uint8_t /*value*/) {}

uint8_t port_read(uint16_t /*address*/) {
    return 0xFF;
}
