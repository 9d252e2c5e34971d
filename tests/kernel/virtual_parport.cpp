// A host parallel port with the virtual GameBoy on its cable, for QEMU.
//
// Preloaded into qemu-system-x86_64, whose `-chardev parallel,path=P` opens P
// as a Linux ppdev device and forwards every register access of the guest's
// parallel port to it as a ppdev ioctl. This library answers open/openat of
// P and those ioctls; every other file passes through untouched.
//
// Settings, from the environment:
//   RAVLO_CABLE_PATH      P, the path QEMU is given (required)
//   RAVLO_GB_PHASE        the GameBoy's framing phase at power-on, 0 to 7 (0)
//   RAVLO_GB_ACK_DELAY    exchanges before a keystroke is acknowledged (3)
//   RAVLO_GB_SILENT       1: nothing on the cable, status bit 6 stays high
//   RAVLO_GB_IDEAL        1 (the default): the instant GameBoy, which takes
//                         every clock edge however soon it comes, since the
//                         guest runs under software emulation; 0: the timed
//                         GameBoy, each access stamped with the host's
//                         monotonic clock
//   RAVLO_GB_STATE        the GameBoy's memory: loaded when the file exists,
//                         written back when QEMU closes P or exits
//   RAVLO_GB_REPORT       a file that gets the counters at the end, one
//                         "name value" a line
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ioctl.h>
#include <linux/ppdev.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "gameboy/gameboy.h"
#include "gameboy/machine.h"
#include "gameboy/parallel_cable.h"
#include "gameboy/state_file.h"

namespace {

struct Counters {
    uint64_t claims = 0;
    uint64_t releases = 0;
    uint64_t data_writes = 0;
    uint64_t data_reads = 0;
    uint64_t control_writes = 0;
    uint64_t control_reads = 0;
    uint64_t status_reads = 0;
    uint64_t direction_changes = 0;
    uint64_t mode_changes = 0;
    uint64_t refused = 0;
};

struct VirtualPort {
    int fd = -1;  // the descriptor QEMU holds for P: a /dev/null of its own
    gameboy::Machine machine;
    uint8_t data = 0;
    uint8_t control = 0;
    Counters counts;
    bool finished = false;
};

// QEMU's device emulation runs under its global lock, so one port and no
// locking of our own; it lives until the process ends.
VirtualPort* Port = nullptr;

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using IoctlFunction = int (*)(int, unsigned long, ...);
using CloseFunction = int (*)(int);

template <typename Function>
Function Next(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        fprintf(stderr, "virtual_parport: no %s to pass calls on to\n", name);
        abort();
    }
    return reinterpret_cast<Function>(symbol);
}

[[noreturn]] void Fail(const std::string& message) {
    fprintf(stderr, "virtual_parport: %s\n", message.c_str());
    exit(1);
}

int Setting(const char* name, int fallback, int low, int high) {
    const char* text = getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    if (*end != '\0' || value < low || value > high) {
        Fail(std::string(name) + " must be a number from " + std::to_string(low) + " to " +
             std::to_string(high));
    }
    return static_cast<int>(value);
}

// Whether path names P. QEMU gives P as it was written on its command line.
bool IsCablePath(const char* path) {
    const char* cable = getenv("RAVLO_CABLE_PATH");
    return path != nullptr && cable != nullptr && *cable != '\0' && strcmp(path, cable) == 0;
}

void PowerOn(VirtualPort& port) {
    gameboy::Options options;
    options.phase = Setting("RAVLO_GB_PHASE", 0, 0, 7);
    options.ack_delay = Setting("RAVLO_GB_ACK_DELAY", 3, 1, 1000000);
    options.silent = Setting("RAVLO_GB_SILENT", 0, 0, 1) == 1;
    options.ideal = Setting("RAVLO_GB_IDEAL", 1, 0, 1) == 1;
    const char* state = getenv("RAVLO_GB_STATE");
    std::string error;
    if (!gameboy::power_on_machine(options, state != nullptr ? state : "", port.machine, error)) {
        Fail(error);
    }
}

void WriteReport(const VirtualPort& port) {
    const char* path = getenv("RAVLO_GB_REPORT");
    if (path == nullptr || *path == '\0') {
        return;
    }
    FILE* file = fopen(path, "w");
    if (file == nullptr) {
        fprintf(stderr, "virtual_parport: cannot write %s: %s\n", path, strerror(errno));
        return;
    }
    const Counters& c = port.counts;
    const gameboy::GameBoy& device = *port.machine.device;
    fprintf(file, "exchanges %llu\n", static_cast<unsigned long long>(device.exchanges()));
    fprintf(file, "pulses_missed %llu\n", static_cast<unsigned long long>(device.pulses_missed()));
    fprintf(file, "timing_violations %llu\n", static_cast<unsigned long long>(device.timing_violations()));
    fprintf(file, "claims %llu\n", static_cast<unsigned long long>(c.claims));
    fprintf(file, "releases %llu\n", static_cast<unsigned long long>(c.releases));
    fprintf(file, "data_writes %llu\n", static_cast<unsigned long long>(c.data_writes));
    fprintf(file, "data_reads %llu\n", static_cast<unsigned long long>(c.data_reads));
    fprintf(file, "control_writes %llu\n", static_cast<unsigned long long>(c.control_writes));
    fprintf(file, "control_reads %llu\n", static_cast<unsigned long long>(c.control_reads));
    fprintf(file, "status_reads %llu\n", static_cast<unsigned long long>(c.status_reads));
    fprintf(file, "direction_changes %llu\n", static_cast<unsigned long long>(c.direction_changes));
    fprintf(file, "mode_changes %llu\n", static_cast<unsigned long long>(c.mode_changes));
    fprintf(file, "refused %llu\n", static_cast<unsigned long long>(c.refused));
    fclose(file);
}

// Keeps what the GameBoy holds and what happened, once.
void Finish(VirtualPort& port) {
    if (port.finished || !port.machine.device) {
        return;
    }
    port.finished = true;
    const char* state = getenv("RAVLO_GB_STATE");
    if (state != nullptr && *state != '\0') {
        std::string error;
        if (!gameboy::save_state(state, port.machine.device->memory(), error)) {
            fprintf(stderr, "virtual_parport: %s\n", error.c_str());
        }
    }
    WriteReport(port);
}

__attribute__((destructor)) void AtExit() {
    if (Port != nullptr) {
        Finish(*Port);
    }
}

int OpenCable(int flags) {
    if ((flags & O_ACCMODE) != O_RDWR) {
        errno = EACCES;
        return -1;
    }
    if (Port != nullptr && Port->fd >= 0) {
        errno = EBUSY;  // one user at a time, as ppdev's claim would have it
        return -1;
    }
    static const OpenFunction real_open = Next<OpenFunction>("open");
    const int fd = real_open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0) {
        return -1;
    }
    if (Port == nullptr) {
        Port = new VirtualPort;
        PowerOn(*Port);
    }
    Port->fd = fd;
    return fd;
}

// The host's monotonic clock, which stamps every register access.
uint64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint8_t ByteArgument(void* argument) {
    return *static_cast<const uint8_t*>(argument);
}

void ReturnByte(void* argument, uint8_t value) {
    *static_cast<uint8_t*>(argument) = value;
}

int CableIoctl(VirtualPort& port, unsigned long request, void* argument) {
    Counters& c = port.counts;
    switch (request) {
    case PPCLAIM:
        c.claims++;
        return 0;
    case PPRELEASE:
        c.releases++;
        return 0;
    case PPWDATA:
        c.data_writes++;
        port.data = ByteArgument(argument);
        port.machine.cable->write_data(port.data, NowNs());
        return 0;
    case PPRDATA:
        c.data_reads++;
        ReturnByte(argument, port.data);
        return 0;
    case PPWCONTROL:
        c.control_writes++;
        port.control = ByteArgument(argument);
        port.machine.cable->write_control(port.control, NowNs());
        return 0;
    case PPRCONTROL:
        c.control_reads++;
        ReturnByte(argument, port.control);
        return 0;
    case PPRSTATUS:
        c.status_reads++;
        ReturnByte(argument, port.machine.cable->read_status(NowNs()));
        return 0;
    case PPDATADIR:
        c.direction_changes++;
        return 0;
    case PPSETMODE:
        c.mode_changes++;
        return 0;
    default:
        // EPP and ECP transfers, negotiation, interrupts: a plain port
        // without them, as QEMU is prepared to hear.
        c.refused++;
        errno = ENOTTY;
        return -1;
    }
}

bool IsCableFd(int fd) {
    return Port != nullptr && fd >= 0 && fd == Port->fd;
}

mode_t ModeArgument(int flags, va_list arguments) {
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        return static_cast<mode_t>(va_arg(arguments, unsigned int));
    }
    return 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    if (IsCablePath(path)) {
        return OpenCable(flags);
    }
    static const OpenFunction real = Next<OpenFunction>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    if (IsCablePath(path)) {
        return OpenCable(flags);
    }
    static const OpenFunction real = Next<OpenFunction>("open64");
    return real(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    if (IsCablePath(path)) {
        return OpenCable(flags);
    }
    static const OpenAtFunction real = Next<OpenAtFunction>("openat");
    return real(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    if (IsCablePath(path)) {
        return OpenCable(flags);
    }
    static const OpenAtFunction real = Next<OpenAtFunction>("openat64");
    return real(directory, path, flags, mode);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (IsCableFd(fd)) {
        return CableIoctl(*Port, request, argument);
    }
    static const IoctlFunction real = Next<IoctlFunction>("ioctl");
    return real(fd, request, argument);
}

int close(int fd) {
    static const CloseFunction real = Next<CloseFunction>("close");
    if (IsCableFd(fd)) {
        Port->fd = -1;
        Finish(*Port);
    }
    return real(fd);
}

}  // extern "C"
