// The Linux port backend's bookkeeping and the messages a user meets, on the
// host: real descriptors, real processes, in child processes where the
// program would end.
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "known_ports.h"
#include "platform/platform.h"
#include "port_errors.h"
#include "ppdev_port.h"

namespace {

// A status of -1 also stands for a pipe that could not be made. Real exit statuses run from 0 to
// 255, so -1 can't be confused with one.
struct Outcome {
    int status;  // exit status, or -1 when the child did not exit
    std::string output;
};

// Runs body in a child process whose standard output is captured.
Outcome InChild(const std::function<void()>& body) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        ADD_FAILURE() << "pipe";
        return {-1, ""};
    }
    // Text still buffered here would be copied by fork and flushed by the child as well, and could
    // turn up in the captured output.
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[1]);
        // A body that ends the program itself never returns here, and its own exit status reaches
        // the parent. One that returns gives status 0, so a test expecting 1 notices when the
        // program went on.
        body();
        fflush(stdout);
        // _exit skips the atexit handlers and static destructors copied from the test process;
        // stdout therefore has to be flushed by hand first.
        _exit(0);
    }
    // As long as the parent holds a write end, read never reports the end of the data and the loop
    // below would hang.
    close(pipe_fds[1]);
    std::string output;
    char buffer[512];
    ssize_t got;
    // Reading to the end comes before waitpid: a child that filled the pipe would block on its
    // write while the parent waited for it to exit.
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(got));
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(KnownPorts, AddressesLeadBackToTheirPort) {
    remember_parallel_port(0, 0x378);
    remember_parallel_port(1, 0x278);
    struct Case {
        uint16_t address;
        int index;  // -1: no port
        uint16_t base;
    };
    // A port covers three addresses from its base: 37Ah is base + 2 and still belongs to port 0,
    // while 37Bh and 377h lie just outside.
    const Case cases[] = {
        {0x378, 0, 0x378}, {0x379, 0, 0x378}, {0x37A, 0, 0x378}, {0x37B, -1, 0},
        {0x377, -1, 0},    {0x278, 1, 0x278}, {0x27A, 1, 0x278}, {0x0000, -1, 0},
    };
    for (const Case& c : cases) {
        const KnownPort* port = parallel_port_at(c.address);
        if (c.index < 0) {
            EXPECT_EQ(port, nullptr) << std::hex << c.address;
            continue;
        }
        ASSERT_NE(port, nullptr) << std::hex << c.address;
        EXPECT_EQ(port->index, c.index) << std::hex << c.address;
        EXPECT_EQ(port->base, c.base) << std::hex << c.address;
        EXPECT_EQ(std::string(port->device), "/dev/parport" + std::to_string(c.index));
        EXPECT_EQ(port->access, PortAccess::NotOpen);
    }
}

// The entry is found by its index and gets the new base, so an address within the old range (3BCh
// + 1) must no longer lead to any port.
TEST(KnownPorts, ALaterLookupOfTheSamePortMovesIt) {
    remember_parallel_port(2, 0x3BC);
    remember_parallel_port(2, 0x4000);
    EXPECT_EQ(parallel_port_at(0x3BD), nullptr);
    const KnownPort* port = parallel_port_at(0x4001);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->index, 2);
    EXPECT_EQ(port->base, 0x4000);
}

TEST(KnownPorts, ManyPortsPushTheOldestOut) {
    // Bases 8 apart keep the three-register ranges from overlapping. Four ports more than the
    // table holds are remembered, so 100 to 103 must go and 104 is the oldest one left. Entries
    // from earlier tests are older still and don't change this.
    for (int index = 100; index < 100 + MaxKnownPorts + 4; index++) {
        remember_parallel_port(index, static_cast<uint16_t>(0x8000 + 8 * index));
    }
    const auto index_at = [](int address) {
        const KnownPort* port = parallel_port_at(static_cast<uint16_t>(address));
        return port == nullptr ? -1 : port->index;
    };
    EXPECT_EQ(index_at(0x8000 + 8 * (100 + MaxKnownPorts + 3)), 100 + MaxKnownPorts + 3);
    EXPECT_EQ(index_at(0x8000 + 8 * 110 + 2), 110);
    EXPECT_EQ(index_at(0x8000 + 8 * 100), -1);
    EXPECT_EQ(index_at(0x8000 + 8 * 103), -1);
    EXPECT_EQ(index_at(0x8000 + 8 * 104), 104);
}

// An open port keeps its entry: only ports never opened make room, and
// when every entry is open the program ends.
TEST(KnownPorts, OpenPortsAreNeverPushedOut) {
    // The child works on its own copy of the table, so the entries marked open here don't reach
    // the other tests.
    const Outcome outcome = InChild([] {
        KnownPort* ports = known_ports();
        for (int i = 0; i < MaxKnownPorts; i++) {
            remember_parallel_port(200 + i, static_cast<uint16_t>(0x9000 + 8 * i));
        }
        // Only the mark is set, no device is opened: the mark alone has to protect the entry.
        parallel_port_at(0x9000)->access = PortAccess::Ppdev;  // the oldest
        remember_parallel_port(300, 0xA000);
        // Port 200 at 9000h is the oldest but open, so port 300 must have taken the place of port
        // 201 at 9008h. Status 7 tells a wrong choice apart from the status 1 expected at the end.
        if (parallel_port_at(0x9000) == nullptr || parallel_port_at(0x9008) != nullptr ||
            parallel_port_at(0xA000) == nullptr) {
            _exit(7);
        }
        for (int i = 0; i < MaxKnownPorts; i++) {
            ports[i].access = PortAccess::Ppdev;
        }
        // With every entry marked open there is no room left, so this call must not return; if it
        // did, the child would end with 0.
        remember_parallel_port(500, 0xB000);
    });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, "Parallel port error on /dev/parport500: using more ports in one run is not possible.\n");
}

// Every register operation on a descriptor that is no ppdev device: the
// failing ioctl is named with the device and the kernel's reason.
TEST(PpdevTransfer, AFailingIoctlEndsTheProgramNamingDeviceAndRequest) {
    struct Case {
        const char* request;
        std::function<void(const KnownPort&)> operation;
    };
    const Case cases[] = {
        {"PPWDATA", [](const KnownPort& port) { ppdev_write_data(port, 0xFE); }},
        {"PPWCONTROL", [](const KnownPort& port) { ppdev_write_control(port, 1); }},
        {"PPRSTATUS", [](const KnownPort& port) { ppdev_read_status(port); }},
        {"PPRDATA", [](const KnownPort& port) { ppdev_read_data(port); }},
        {"PPRCONTROL", [](const KnownPort& port) { ppdev_read_control(port); }},
    };
    for (const Case& c : cases) {
        const Outcome outcome = InChild([&] {
            KnownPort port;
            port.index = 3;
            snprintf(port.device, sizeof port.device, "/dev/parport3");
            // /dev/null opens without trouble but knows none of these requests, so the failure
            // comes from the ioctl itself, with ENOTTY as the reason.
            port.fd = open("/dev/null", O_RDWR);
            c.operation(port);
        });
        EXPECT_EQ(outcome.status, 1) << c.request;
        EXPECT_EQ(outcome.output, std::string("Parallel port error on /dev/parport3: ") + c.request +
                                      " failed: Inappropriate ioctl for device.\n");
    }
}

TEST(PpdevOpen, OpenFailuresSayWhatToDo) {
    char path[] = "/tmp/ravlo-port-XXXXXX";
    // A real file is needed because the permission message names the group that owns the device; a
    // new file here normally gets the process's effective group.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const struct group* own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    // The name is copied because getgrgid returns static storage that a later call may overwrite.
    const std::string group = own->gr_name;
    const std::string device = path;
    struct Case {
        int error;
        std::string expected;
    };
    const Case cases[] = {
        {ENOENT, "Can't open " + device + ": no such device; load the ppdev module (modprobe ppdev).\n"},
        {ENXIO, "Can't open " + device + ": no such device; load the ppdev module (modprobe ppdev).\n"},
        {EACCES, "Can't open " + device + ": permission denied; the user must be in the group '" + group +
                     "' that owns it (usermod -aG " + group + " USER, then log in again).\n"},
        {EBUSY, "Can't open " + device + ": the port is held by another driver; unload it (rmmod lp).\n"},
        {EIO, "Can't open " + device + ": Input/output error.\n"},
    };
    for (const Case& c : cases) {
        // The error number is handed in directly, so no open has to fail in that way for its
        // message to be checked.
        const Outcome outcome = InChild([&] { fail_open(path, c.error); });
        EXPECT_EQ(outcome.status, 1) << c.error;
        EXPECT_EQ(outcome.output, c.expected);
    }
    // The file has to last until every case has run, since its owning group is part of one
    // message.
    unlink(path);
}

// Unlike the failures above, this one returns false with errno kept and the descriptor still -1,
// so it needs no child process.
TEST(PpdevOpen, AMissingDeviceNodeIsLeftToTheCaller) {
    KnownPort port;
    port.index = 9999;
    snprintf(port.device, sizeof port.device, "/dev/parport9999");
    errno = 0;
    EXPECT_FALSE(ppdev_open(&port));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(port.fd, -1);
}

TEST(RegisterAccess, AnAddressOfNoKnownPortEndsTheProgram) {
    const Outcome outcome = InChild([] { port_write(0x1234, 0); });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, "No parallel port has a register at 1234h.\n");
}

// Without the capability for raw I/O the kernel refuses ioperm (a kernel
// built without it refuses it to everyone), and the missing ppdev node
// leaves nothing else: the user is told why and which module to load.
TEST(RegisterAccess, RefusedDirectIoSaysToLoadPpdev) {
    const Outcome outcome = InChild([] {
        // Version 3 splits the capability sets over two 32-bit words, hence the array of two; pid
        // 0 means the caller.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (syscall(SYS_capget, &header, data) != 0) {
            _exit(5);
        }
        // CAP_SYS_RAWIO is 17, so this clears bit 17 of word 0. The bit must leave both sets: the
        // kernel refuses an effective capability that is not permitted.
        data[CAP_SYS_RAWIO / 32].effective &= ~(1u << (CAP_SYS_RAWIO % 32));
        data[CAP_SYS_RAWIO / 32].permitted &= ~(1u << (CAP_SYS_RAWIO % 32));
        if (syscall(SYS_capset, &header, data) != 0) {
            _exit(6);
        }
        // No device node is expected for so high an index, which leaves direct I/O as the only way
        // to reach the port.
        remember_parallel_port(9999, 0x3BC);
        port_write(0x3BC, 0xFE);
    });
    EXPECT_EQ(outcome.status, 1);
    const std::string start = "Can't open /dev/parport9999: no such device, and direct I/O at 3BCh was refused (";
    const std::string end = "); load the ppdev module (modprobe ppdev).\n";
    // EPERM is the reason when the capability is lacking, ENOSYS when the kernel has no ioperm;
    // either one passes.
    const std::string refused = std::string(strerror(EPERM));
    const std::string absent = std::string(strerror(ENOSYS));
    EXPECT_TRUE(outcome.output == start + refused + end || outcome.output == start + absent + end)
        << outcome.output;
}

}  // namespace
