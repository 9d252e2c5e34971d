#include "platform/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/terminal_settings.h"

namespace {

char Target[PATH_MAX];  // the name the file gets when kept
bool Regular = false;   // a regular file: cut at its position when kept
// The file that goes unless the upload is kept: the temporary file written
// beside the target, or a target made new, empty, to be written over.
// Empty: none.
char Scrap[PATH_MAX + 16];
// A file whose folder takes no file beside it: the listing is written into
// an unnamed temporary file, and over this one (open for writing, not
// emptied) only when kept. -1: none.
int Over = -1;

// Opened without waiting, then written as usual: a FIFO that no other
// program holds open would otherwise keep open() waiting where ESC cannot
// end the wait. One with no reader cannot be opened.
FILE* OpenStraight(const char* name) {
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    FILE* fp = nullptr;
    if (fd >= 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
        fp = fdopen(fd, "wb");
    }
    if (fp == nullptr && fd >= 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
    }
    return fp;
}

// While there is a scrap file, an ending signal removes it before the
// signal's own action (the one there before, which then runs as it would
// have).
struct sigaction Previous[std::size(EndingSignals)];
bool Installed[std::size(EndingSignals)];

void RemoveOnSignal(int signal_number) {
    const int saved_errno = errno;
    if (Scrap[0] != '\0') {
        unlink(Scrap);
    }
    for (size_t i = 0; i < std::size(EndingSignals); i++) {
        if (EndingSignals[i] == signal_number && Installed[i]) {
            sigaction(signal_number, &Previous[i], nullptr);
            Installed[i] = false;
        }
    }
    errno = saved_errno;
    raise(signal_number);
}

// The program may end anywhere (a port not found, a write that failed):
// the scrap file goes with it.
void RemoveScrapAtExit() {
    if (Scrap[0] != '\0') {
        unlink(Scrap);
        Scrap[0] = '\0';
    }
}

void RemoveScrapOnSignals() {
    static bool at_exit = false;
    if (!at_exit) {
        at_exit = atexit(RemoveScrapAtExit) == 0;
    }
    for (size_t i = 0; i < std::size(EndingSignals); i++) {
        struct sigaction action {};
        action.sa_handler = RemoveOnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_NODEFER;
        Installed[i] = sigaction(EndingSignals[i], nullptr, &Previous[i]) == 0 && Previous[i].sa_handler != SIG_IGN &&
                       sigaction(EndingSignals[i], &action, nullptr) == 0;
    }
}

void LeaveSignals() {
    for (size_t i = 0; i < std::size(EndingSignals); i++) {
        if (Installed[i]) {
            sigaction(EndingSignals[i], &Previous[i], nullptr);
            Installed[i] = false;
        }
    }
}

// The scrap file removed, or (kept) no longer scrap.
void LeaveScrap(bool remove) {
    const int saved = errno;
    if (remove && Scrap[0] != '\0') {
        unlink(Scrap);
    }
    Scrap[0] = '\0';
    LeaveSignals();
    errno = saved;
}

// Closes the file written over, keeping errno.
void CloseOver() {
    const int saved = errno;
    close(Over);
    Over = -1;
    errno = saved;
}

// The file itself, open for writing without emptying it (or made new and
// empty, a scrap file until kept, when it is not there yet), and the
// unnamed temporary file that the listing goes to meanwhile (it goes with
// the process, whatever ends it).
FILE* OpenOver(const char* name, bool exists) {
    if (exists) {
        Over = open(name, O_WRONLY | O_CLOEXEC);
    } else {
        strcpy(Scrap, name);
        RemoveScrapOnSignals();
        Over = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (Over < 0) {
            LeaveScrap(false);
        }
    }
    if (Over < 0) {
        return nullptr;
    }
    FILE* fp = tmpfile();
    if (fp == nullptr) {
        CloseOver();
        LeaveScrap(true);
    }
    return fp;
}

// Writes the first length bytes of the temporary file over the file, and
// cuts it there. Room for them is taken first (past the file's end, its
// size kept), so that a full disk leaves the old file as it was; a file
// system that cannot take room ahead is written all the same. 0, or -1
// with errno.
int WriteOver(int from, off_t length) {
    if (length > 0 && fallocate(Over, FALLOC_FL_KEEP_SIZE, 0, length) != 0 &&
        (errno == ENOSPC || errno == EFBIG || errno == EIO)) {
        return -1;
    }
    char buffer[16384];
    off_t at = 0;
    while (at < length) {
        const size_t want = static_cast<size_t>(std::min<off_t>(length - at, sizeof buffer));
        const ssize_t got = pread(from, buffer, want, at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            errno = got == 0 ? EIO : errno;
            return -1;
        }
        ssize_t done = 0;
        while (done < got) {
            const ssize_t put = pwrite(Over, buffer + done, static_cast<size_t>(got - done), at + done);
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                errno = put == 0 ? ENOSPC : errno;
                return -1;
            }
            done += put;
        }
        at += got;
    }
    return ftruncate(Over, length) == 0 && fsync(Over) == 0 ? 0 : -1;
}

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void SyncDirectoryOf(const char* path) {
    char directory[PATH_MAX];
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        strcpy(directory, ".");
    } else if (slash == path) {
        strcpy(directory, "/");
    } else {
        const size_t n = static_cast<size_t>(slash - path);
        memcpy(directory, path, n);
        directory[n] = '\0';
    }
    const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

namespace {

// Whether the file st describes is the one standard output goes to.
bool IsStandardOutput(const struct stat& st) {
    struct stat out {};
    return fstat(STDOUT_FILENO, &out) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino;
}

}  // namespace

bool names_standard_output(const char* name) {
    struct stat st {};
    return stat(name, &st) == 0 && IsStandardOutput(st);
}

FILE* output_file_open(const char* name, bool* restartable) {
    Scrap[0] = '\0';
    Regular = false;
    Over = -1;
    *restartable = false;
    struct stat st {};
    const bool exists = stat(name, &st) == 0;
    if (exists && IsStandardOutput(st)) {
        // Standard output itself, the listing in order among what the
        // program prints: opened again, a file there would be cut and
        // written from its start over that, or replaced under it.
        return stdout;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        return OpenStraight(name);
    }
    if (exists && access(name, W_OK) != 0) {
        return nullptr;  // a file that may not be written is not replaced either
    }
    if (strlen(name) >= sizeof Target) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    if (exists && realpath(name, Target) == nullptr) {
        return nullptr;
    }
    if (!exists) {
        strcpy(Target, name);
    }
    // ".name.XXXXXX" in the directory of the target.
    const char* slash = strrchr(Target, '/');
    const size_t directory = slash == nullptr ? 0 : static_cast<size_t>(slash - Target) + 1;
    // A name that fits but is too long to take the dot and the suffix gets
    // a short one beside it.
    const char* base = Target + directory;
    const size_t length = strlen(base);
    if (length <= NAME_MAX && length + 8 > NAME_MAX) {
        base = "upload";
    }
    snprintf(Scrap, sizeof Scrap, "%.*s.%s.XXXXXX", static_cast<int>(directory), Target, base);
    RemoveScrapOnSignals();
    const int fd = mkostemp(Scrap, O_CLOEXEC);
    FILE* fp = nullptr;
    if (fd >= 0) {
        fchmod(fd, exists ? (st.st_mode & 07777) : NewFileMode());
        fp = fdopen(fd, "wb");
        if (fp == nullptr) {
            close(fd);
        }
    }
    if (fp == nullptr) {
        // No file beside it (a folder that may not be written, a name with
        // no room for the temporary one's): the file is written over, but
        // only when a whole listing is in.
        LeaveScrap(fd >= 0);
        fp = OpenOver(name, exists);
    }
    if (fp != nullptr) {
        Regular = true;
        *restartable = true;
    }
    return fp;
}

int output_file_keep(FILE* fp) {
    bool written = fflush(fp) == 0;
    if (fp == stdout) {
        return written ? 0 : -1;  // it stays open for what follows
    }
    if (Over >= 0) {
        const long at = ftell(fp);
        written = written && at >= 0 && WriteOver(fileno(fp), at) == 0;
        const int saved = errno;
        fclose(fp);
        errno = saved;
        CloseOver();
        LeaveScrap(!written);
        return written ? 0 : -1;
    }
    if (Regular) {
        const long at = ftell(fp);
        written = written && at >= 0 && ftruncate(fileno(fp), at) == 0;
        written = written && fsync(fileno(fp)) == 0;
    }
    written = fclose(fp) == 0 && written;
    if (Scrap[0] == '\0') {
        return written ? 0 : -1;
    }
    if (!written || rename(Scrap, Target) != 0) {
        LeaveScrap(true);
        return -1;
    }
    LeaveScrap(false);
    SyncDirectoryOf(Target);
    return 0;
}

void output_file_drop(FILE* fp) {
    if (fp == stdout) {
        fflush(fp);
        return;
    }
    fclose(fp);
    if (Over >= 0) {
        CloseOver();
    }
    LeaveScrap(true);
}
