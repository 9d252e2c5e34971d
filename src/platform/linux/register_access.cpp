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

enum class Access : uint8_t { Ppdev, DirectIo };

struct OpenPort {
    uint16_t base;
    Access access;
    PpdevPort ppdev;
};

// Register offsets from the base address.
constexpr uint16_t DataRegister = 0;
constexpr uint16_t StatusRegister = 1;
constexpr uint16_t ControlRegister = 2;

constexpr int MaxOpenPorts = 8;
OpenPort Open[MaxOpenPorts];
int OpenCount = 0;
OpenPort* Current = nullptr;  // the port of the latest access

void CloseAll() {
    for (int i = 0; i < OpenCount; i++) {
        if (Open[i].access == Access::Ppdev) {
            ppdev_close(&Open[i].ppdev);
        } else {
            direct_io_close(Open[i].base);
        }
    }
    OpenCount = 0;
    Current = nullptr;
}

[[noreturn]] void DeviceFail(int index, const char* what) {
    char device[32];
    ppdev_device_name(index, device, sizeof device);
    fail_unsupported(device, what);
}

OpenPort& OpenFor(uint16_t address) {
    uint16_t base = 0;
    const int index = parallel_port_at(address, &base);
    if (index < 0) {
        fail_unknown_address(address);
    }
    for (int i = 0; i < OpenCount; i++) {
        if (Open[i].base == base) {
            return Open[i];
        }
    }
    if (OpenCount == MaxOpenPorts) {
        DeviceFail(index, "using more ports in one run");
    }
    if (OpenCount == 0) {
        atexit(CloseAll);
    }
    OpenPort& port = Open[OpenCount];
    port.base = base;
    if (ppdev_open(index, &port.ppdev)) {
        port.access = Access::Ppdev;
    } else {
        char device[32];
        ppdev_device_name(index, device, sizeof device);
        if (!direct_io_supported()) {
            fail_open(device, ENOENT);
        }
        if (!direct_io_open(base)) {
            fail_direct_io_refused(device, base, errno);
        }
        port.access = Access::DirectIo;
    }
    OpenCount++;
    return port;
}

OpenPort& PortFor(uint16_t address) {
    if (Current == nullptr || static_cast<uint16_t>(address - Current->base) > ControlRegister) {
        Current = &OpenFor(address);
    }
    return *Current;
}

}  // namespace

void port_write(uint16_t address, uint8_t value) {
    const OpenPort& port = PortFor(address);
    if (port.access == Access::DirectIo) {
        direct_io_write(address, value);
        return;
    }
    switch (address - port.base) {
    case DataRegister:
        ppdev_write_data(port.ppdev, value);
        break;
    case ControlRegister:
        ppdev_write_control(port.ppdev, value);
        break;
    default:
        DeviceFail(port.ppdev.index, "writing the status register");
    }
}

uint8_t port_read(uint16_t address) {
    const OpenPort& port = PortFor(address);
    if (port.access == Access::DirectIo) {
        return direct_io_read(address);
    }
    switch (address - port.base) {
    case DataRegister:
        return ppdev_read_data(port.ppdev);
    case StatusRegister:
        return ppdev_read_status(port.ppdev);
    default:
        return ppdev_read_control(port.ppdev);
    }
}
