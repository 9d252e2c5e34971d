#include "ppdev_port.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "port_errors.h"

namespace {

[[noreturn]] void Failed(const KnownPort& port, const char* request) {
    fail_transfer(port.device, request, errno);
}

}  // namespace

bool ppdev_open(KnownPort* port) {
    const char* device = port->device;
    const int fd = open(device, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return false;
        }
        fail_open(device, errno);
    }
    // Exclusive: no other driver (lp) may share the port while the program
    // clocks the wire, and a port that another holds is refused at once
    // rather than waited for. PPCLAIM alone would wait until the holder
    // releases the port; after PPEXCL it registers this program on the port
    // exclusively first, which fails (ENXIO) while any other is registered
    // there, a second ravlo among them, and makes every later registration
    // fail while this one holds it.
    if (ioctl(fd, PPEXCL) != 0 || ioctl(fd, PPCLAIM) != 0) {
        const int error = errno;
        close(fd);
        fail_claim(device, error);
    }
    port->fd = fd;
    return true;
}

void ppdev_write_data(const KnownPort& port, uint8_t value) {
    if (ioctl(port.fd, PPWDATA, &value) != 0) {
        Failed(port, "PPWDATA");
    }
}

void ppdev_write_control(const KnownPort& port, uint8_t value) {
    if (ioctl(port.fd, PPWCONTROL, &value) != 0) {
        Failed(port, "PPWCONTROL");
    }
}

uint8_t ppdev_read_data(const KnownPort& port) {
    uint8_t value = 0;
    if (ioctl(port.fd, PPRDATA, &value) != 0) {
        Failed(port, "PPRDATA");
    }
    return value;
}

uint8_t ppdev_read_status(const KnownPort& port) {
    uint8_t value = 0;
    if (ioctl(port.fd, PPRSTATUS, &value) != 0) {
        Failed(port, "PPRSTATUS");
    }
    return value;
}

uint8_t ppdev_read_control(const KnownPort& port) {
    uint8_t value = 0;
    if (ioctl(port.fd, PPRCONTROL, &value) != 0) {
        Failed(port, "PPRCONTROL");
    }
    return value;
}

void ppdev_close(KnownPort* port) {
    if (port->fd < 0) {
        return;
    }
    if (ioctl(port->fd, PPRELEASE) != 0 && !port_failure_reported()) {
        printf("Parallel port error on %s: PPRELEASE failed: %m.\n", port->device);
    }
    close(port->fd);
    port->fd = -1;
}
