#include "direct_io_port.h"

#include <cerrno>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>

bool direct_io_supported() {
    return true;
}

bool direct_io_open(uint16_t base) {
    return ioperm(base, 3, 1) == 0;
}

void direct_io_write(uint16_t address, uint8_t value) {
    outb(value, address);
}

uint8_t direct_io_read(uint16_t address) {
    return inb(address);
}

void direct_io_close(uint16_t base) {
    ioperm(base, 3, 0);
}

#else

bool direct_io_supported() {
    return false;
}

bool direct_io_open(uint16_t /*base*/) {
    errno = ENOSYS;
    return false;
}

void direct_io_write(uint16_t /*address*/, uint8_t /*value*/) {}

uint8_t direct_io_read(uint16_t /*address*/) {
    return 0xFF;
}

void direct_io_close(uint16_t /*base*/) {}

#endif
