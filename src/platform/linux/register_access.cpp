// Register access to a real parallel port: each port the program looks up is
// opened when its first register access comes, through ppdev when the kernel
// has a device for it, else by direct I/O where the machine allows, and it
// is released at exit.
#include <cerrno>
#include <cstdlib>

#include "direct_io_port.h"
#include "known_ports.h"
#include "platform/platform.h"
#include "port_errors.h"
#include "ppdev_port.h"

namespace {

// Register offsets from the base address.
constexpr uint16_t DataRegister = 0;
constexpr uint16_t StatusRegister = 1;
constexpr uint16_t ControlRegister = 2;

KnownPort* Current = nullptr;  // the port of the latest access

void CloseAll() {
    KnownPort* ports = known_ports();
    for (int i = 0; i < MaxKnownPorts; i++) {
        KnownPort& port = ports[i];
        if (port.access == PortAccess::Ppdev) {
            ppdev_close(&port);
        } else if (port.access == PortAccess::DirectIo) {
            direct_io_close(port.base);
        }
        port.access = PortAccess::NotOpen;
    }
    Current = nullptr;
}

void Open(KnownPort& port) {
    static bool registered = false;
    if (!registered) {
        registered = true;
        atexit(CloseAll);
    }
    if (ppdev_open(&port)) {
        port.access = PortAccess::Ppdev;
        return;
    }
    if (!direct_io_supported()) {
        fail_open(port.device, ENOENT);
    }
    if (!direct_io_open(port.base)) {
        fail_direct_io_refused(port.device, port.base, errno);
    }
    port.access = PortAccess::DirectIo;
}

KnownPort& PortFor(uint16_t address) {
    if (Current == nullptr || Current->access == PortAccess::NotOpen ||
        static_cast<uint16_t>(address - Current->base) > ControlRegister) {
        Current = parallel_port_at(address);
        if (Current == nullptr) {
            fail_unknown_address(address);
        }
        if (Current->access == PortAccess::NotOpen) {
            Open(*Current);
        }
    }
    return *Current;
}

}  // namespace

void port_write(uint16_t address, uint8_t value) {
    const KnownPort& port = PortFor(address);
    if (port.access == PortAccess::DirectIo) {
        direct_io_write(address, value);
        return;
    }
    switch (address - port.base) {
    case DataRegister:
        ppdev_write_data(port, value);
        break;
    case ControlRegister:
        ppdev_write_control(port, value);
        break;
    default:
        fail_unsupported(port.device, "writing the status register");
    }
}

uint8_t port_read(uint16_t address) {
    const KnownPort& port = PortFor(address);
    if (port.access == PortAccess::DirectIo) {
        return direct_io_read(address);
    }
    switch (address - port.base) {
    case DataRegister:
        return ppdev_read_data(port);
    case StatusRegister:
        return ppdev_read_status(port);
    default:
        return ppdev_read_control(port);
    }
}
