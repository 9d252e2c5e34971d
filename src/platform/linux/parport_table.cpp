// The Linux kernel's table of parallel ports: port n is the kernel's
// parport(n-1), whose base I/O address is the first field of
// /proc/sys/dev/parport/parport(n-1)/base-addr, in decimal.
#include <cstdio>
#include <cstdlib>

#include "known_ports.h"
#include "platform/platform.h"

uint16_t parallel_port_base(int n) {
    if (n < 1) {
        return 0;
    }
    char path[64];
    snprintf(path, sizeof path, "/proc/sys/dev/parport/parport%d/base-addr", n - 1);
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        return 0;
    }
    unsigned long base = 0;
    const int fields = fscanf(file, "%lu", &base);
    fclose(file);
    if (fields != 1 || base == 0 || base > 0xFFFF) {
        return 0;
    }
    remember_parallel_port(n - 1, static_cast<uint16_t>(base));
    return static_cast<uint16_t>(base);
}
