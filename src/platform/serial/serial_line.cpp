#include "platform/serial_line.h"
#include "platform/serial_line_errors.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/device_in_use.h"
#include "platform/platform.h"
#include "platform/port_holders.h"

namespace {

int Line = -1;
const char* LineName = "";
bool ClosedAtExit = false;  // CloseLine is registered with atexit
// The line's settings before it was set raw: it gets them back when it is
// closed, so that a terminal named by mistake (no board on it) is left as
// it was.
termios Original{};

// The group that may open the device: its file's group, dialout when it
// cannot be told.
const char* DeviceGroup(const char* device) {
    struct stat st {};
    if (stat(device, &st) == 0) {
        const group* g = getgrgid(st.st_gid);
        if (g != nullptr && g->gr_name != nullptr && strcmp(g->gr_name, "root") != 0) {
            return g->gr_name;
        }
    }
    return "dialout";
}

speed_t Speed(unsigned long baud) {
    switch (baud) {
        case 115200:
            return B115200;
        case 500000:
            return B500000;
        case 1000000:
            return B1000000;
        case 2000000:
            return B2000000;
        default:
            return B9600;
    }
}

// One program at a time on a line, as serial terminals keep it: the line is
// locked right after it is opened (flock, which binds root too, and which a
// second ravlo finds taken at once) and made exclusive (TIOCEXCL: any later
// open but root's fails with EBUSY). Both go when the line is closed; the
// exclusive mode is cleared first, since it stays with the terminal for as
// long as any other process keeps it open.
[[noreturn]] void LineInUse(const char* device) {
    int pid = 0;
    char command[64] = "";
    if (!find_port_holder(device, &pid, command, sizeof command)) {
        pid = 0;
    }
    fail_device_in_use(device, pid, command);
}

// A line whose file cannot be locked at all is used unlocked.
void LockLine(int fd, const char* device) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        LineInUse(device);
    }
    ioctl(fd, TIOCEXCL);  // a file that is no terminal is refused below
}

void CloseLine() {
    if (Line < 0) {
        return;
    }
    tcsetattr(Line, TCSANOW, &Original);
    ioctl(Line, TIOCNXCL);
    close(Line);
    Line = -1;
}

// While set, a line that fails is closed and taken as gone.
bool Survive = false;

// The line failed (the board was unplugged): closed when it may be gone,
// else the program ends with a message. True when it is gone.
bool LineFailed() {
    if (Survive) {
        CloseLine();
        return true;
    }
    fail_line_failed(LineName, strerror(errno));
}

// Sets the line up raw at the rate; false when it is no serial line.
bool SetUp(int fd, unsigned long baud) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        return false;
    }
    Original = tio;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB | PARENB);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, Speed(baud));
    cfsetospeed(&tio, Speed(baud));
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        return false;
    }
    tcflush(fd, TCIOFLUSH);
    return true;
}

}  // namespace

void serial_line_open(const char* device, unsigned long baud) {
    if (!ClosedAtExit) {
        ClosedAtExit = atexit(CloseLine) == 0;
    }
    CloseLine();
    LineName = device;
    const int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EBUSY) {
            LineInUse(device);
        } else if (error == ENOENT || error == ENXIO || error == ENODEV) {
            fail_no_such_device(device);
        } else if (error == EACCES || error == EPERM) {
            const char* group = DeviceGroup(device);
            printf("Error: No permission to open '%s': join the group %s (sudo usermod -aG %s $USER),"
                   " then log in again.\n",
                   device, group, group);
        } else {
            fail_cannot_open(device, strerror(error));
        }
        exit(1);
    }
    LockLine(fd, device);
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        fail_not_a_serial_line(device);
    }
    if (!SetUp(fd, baud)) {
        fail_cannot_set_up(device, strerror(errno));
    }
    Line = fd;
}

void serial_line_survive_failure(bool on) {
    Survive = on;
}

bool serial_line_gone() {
    return Line < 0;
}

bool serial_line_reopen(unsigned long baud) {
    if (Line >= 0) {
        return true;
    }
    const int fd = open(LineName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY) {
            LineInUse(LineName);
        }
        return false;
    }
    LockLine(fd, LineName);
    if (!SetUp(fd, baud)) {
        ioctl(fd, TIOCNXCL);
        close(fd);
        return false;
    }
    Line = fd;
    return true;
}

void serial_line_pause(int ms) {
    poll(nullptr, 0, ms);
}

void serial_line_write(const uint8_t* bytes, int n) {
    int done = 0;
    while (done < n && Line >= 0) {
        const ssize_t written = write(Line, bytes + done, static_cast<size_t>(n - done));
        if (written > 0) {
            done += static_cast<int>(written);
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            LineFailed();
            return;
        } else {
            pollfd fd = {Line, POLLOUT, 0};
            poll(&fd, 1, 100);
        }
    }
}

int serial_line_read(uint8_t* bytes, int n, int timeout_ms) {
    if (Line < 0) {
        return -1;
    }
    pollfd fd = {Line, POLLIN, 0};
    const int ready = poll(&fd, 1, timeout_ms);
    if (ready < 0 && errno != EINTR) {
        LineFailed();
        return -1;
    }
    if (ready <= 0) {
        return 0;
    }
    const ssize_t got = read(Line, bytes, static_cast<size_t>(n));
    if (got < 0 && errno != EAGAIN && errno != EINTR) {
        LineFailed();
        return -1;
    }
    if (got == 0 && (fd.revents & POLLHUP) != 0) {
        errno = EIO;
        LineFailed();
        return -1;
    }
    return got > 0 ? static_cast<int>(got) : 0;
}
