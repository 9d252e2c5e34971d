#include "platform/serial_line.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

int Line = -1;
const char* LineName = "";
// The line's settings before it was set raw: it gets them back when the
// program ends, or when another line takes its place, so that a terminal
// named by mistake (no board on it) is left as it was.
termios Original{};

void GiveBack() {
    if (Line >= 0) {
        tcsetattr(Line, TCSANOW, &Original);
    }
}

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

[[noreturn]] void LineFailed() {
    const int error = errno;
    end_error_line();
    errno = error;
    printf("Error: The serial line '%s' failed: %s.\n", LineName, strerror(errno));
    exit(1);
}

}  // namespace

void serial_line_open(const char* device, unsigned long baud) {
    LineName = device;
    const int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENXIO || error == ENODEV) {
            printf("Error: No such device '%s': is the bridge board plugged in?\n", device);
        } else if (error == EACCES || error == EPERM) {
            const char* group = DeviceGroup(device);
            printf("Error: No permission to open '%s': join the group %s (sudo usermod -aG %s $USER),"
                   " then log in again.\n",
                   device, group, group);
        } else {
            printf("Error: Can't open '%s': %s.\n", device, strerror(error));
        }
        exit(1);
    }
    // The line before, if any, as it was (it may be this same device).
    GiveBack();
    if (Line >= 0) {
        close(Line);
        Line = -1;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        printf("Error: '%s' is not a serial line.\n", device);
        exit(1);
    }
    Line = fd;
    Original = tio;
    static bool at_exit = false;
    if (!at_exit) {
        at_exit = atexit(GiveBack) == 0;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB | PARENB);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, Speed(baud));
    cfsetospeed(&tio, Speed(baud));
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        printf("Error: Can't set up the serial line '%s': %s.\n", device, strerror(errno));
        exit(1);
    }
    tcflush(fd, TCIOFLUSH);
}

void serial_line_write(const uint8_t* bytes, int n) {
    int done = 0;
    while (done < n) {
        const ssize_t written = write(Line, bytes + done, static_cast<size_t>(n - done));
        if (written > 0) {
            done += static_cast<int>(written);
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            LineFailed();
        } else {
            pollfd fd = {Line, POLLOUT, 0};
            poll(&fd, 1, 100);
        }
    }
}

int serial_line_read(uint8_t* bytes, int n, int timeout_ms) {
    pollfd fd = {Line, POLLIN, 0};
    const int ready = poll(&fd, 1, timeout_ms);
    if (ready < 0 && errno != EINTR) {
        LineFailed();
    }
    if (ready <= 0) {
        return 0;
    }
    const ssize_t got = read(Line, bytes, static_cast<size_t>(n));
    if (got < 0 && errno != EAGAIN && errno != EINTR) {
        LineFailed();
    }
    if (got == 0 && (fd.revents & POLLHUP) != 0) {
        errno = EIO;
        LineFailed();
    }
    return got > 0 ? static_cast<int>(got) : 0;
}
