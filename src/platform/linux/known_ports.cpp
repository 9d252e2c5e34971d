#include "known_ports.h"

#include <cstdio>

#include "direct_io_port.h"
#include "port_errors.h"

namespace {

KnownPort Known[MaxKnownPorts];
uint64_t Notes = 0;

}  // namespace

void remember_parallel_port(int index, uint16_t base) {
    KnownPort* entry = nullptr;
    for (KnownPort& port : Known) {
        if (port.index == index) {
            entry = &port;
            break;
        }
    }
    if (entry == nullptr) {
        for (KnownPort& port : Known) {
            if (port.access == PortAccess::NotOpen && (entry == nullptr || port.noted < entry->noted)) {
                entry = &port;
            }
        }
        if (entry == nullptr) {
            char device[32];
            snprintf(device, sizeof device, "/dev/parport%d", index);
            fail_unsupported(device, "using more ports in one run");
        }
        *entry = KnownPort{};
        entry->index = index;
        snprintf(entry->device, sizeof entry->device, "/dev/parport%d", index);
    }
    if (entry->access == PortAccess::DirectIo && entry->base != base) {
        // The permission was for the old registers: reopened on next use.
        direct_io_close(entry->base);
        entry->access = PortAccess::NotOpen;
    }
    entry->base = base;
    entry->noted = ++Notes;
}

KnownPort* parallel_port_at(uint16_t address) {
    for (KnownPort& port : Known) {
        if (port.index >= 0 && static_cast<uint16_t>(address - port.base) <= 2) {
            return &port;
        }
    }
    return nullptr;
}

KnownPort* known_ports() {
    return Known;
}
