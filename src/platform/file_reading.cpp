#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.h"
#include "platform/held_signals.h"
#include "platform/platform.h"

namespace {

// The download's file as it was when opened.
struct stat Opened {};

}  // namespace

FILE* download_file_open(const char* name) {
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    FILE* fp = nullptr;
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode)) {
        fp = fdopen(fd, "rb");
        Opened = info;
    }
    if (fp == nullptr && fd >= 0) {
        close(fd);
    }
    return fp;
}

long long regular_file_size(FILE* fp) {
    struct stat info {};
    if (fstat(fileno(fp), &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    return static_cast<long long>(info.st_size);
}

bool download_file_changed(FILE* fp) {
    struct stat now {};
    if (!S_ISREG(Opened.st_mode) || fstat(fileno(fp), &now) != 0 || now.st_ino != Opened.st_ino ||
        now.st_dev != Opened.st_dev) {
        return false;
    }
    return now.st_size != Opened.st_size || now.st_mtim.tv_sec != Opened.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != Opened.st_mtim.tv_nsec;
}

int read_file_byte(FILE* fp) {
    for (;;) {
        errno = 0;
        const int byte = fgetc(fp);
        if (byte != EOF || !ferror(fp) || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            return byte;
        }
        // Nothing to read yet: the stream keeps what it had, and is read
        // again once the file or the keyboard has something.
        clearerr(fp);
        if (kbhit() || ending_signal_waiting()) {
            return FileKeyWaiting;
        }
        pollfd ready[2] = {{fileno(fp), POLLIN, 0}, {keyboard_descriptor(), POLLIN, 0}};
        // A signal's EINTR only looks again.
        poll(ready, ready[1].fd >= 0 ? 2 : 1, held_signal_wait_ms());
        if (kbhit() || ending_signal_waiting()) {
            return FileKeyWaiting;
        }
    }
}
