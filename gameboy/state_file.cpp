// The state file's keeper: the file read once, locked for one process, and
// replaced whole at each save (its text is state_format.cpp's).
#include "gameboy/state_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "keeper_text.h"
#include "state_format.h"
#include "state_keeper.h"

namespace gameboy {

namespace {

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + quoted(path) + ": " + strerror(errno);
}

// Reads the file at path whole, opening it once. False with a message in
// error when it cannot; missing then tells whether nothing is there at all.
bool ReadWholeFile(const std::string& path, std::string& text, std::string& error, bool& missing) {
    missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError("cannot read", path);
        struct stat info;
        missing = stat(path.c_str(), &info) != 0;
        return false;
    }
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = SystemError("cannot read", path);
            ::close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

// Text helpers that a signal handler may use (with compose): no
// allocation, no locale.

// The system's text for an error number, untranslated.
const char* ErrorText(int error) {
    const char* text = strerrordesc_np(error);
    return text != nullptr ? text : "unknown error";
}

// The folder part of path ("." when it has none), into folder.
bool FolderOf(const char* path, char* folder, size_t size) {
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        return compose(folder, size, {"."});
    }
    if (slash == path) {
        return compose(folder, size, {"/"});
    }
    const size_t length = static_cast<size_t>(slash - path);
    if (length + 1 > size) {
        return false;
    }
    memcpy(folder, path, length);
    folder[length] = '\0';
    return true;
}

// The state file's text on its way into fd: system calls only.
class FileWriter final : public BufferedStateSink {
public:
    FileWriter(int fd, char* buffer, size_t size) : BufferedStateSink(buffer, size), fd_(fd) {}

private:
    bool write_out(const char* bytes, size_t left) override {
        while (left > 0) {
            const ssize_t written = write(fd_, bytes, left);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            bytes += written;
            left -= static_cast<size_t>(written);
        }
        return true;
    }

    const int fd_;
};

bool Alive(pid_t pid) {
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Removes name.tmp-PID files in folder whose process is gone.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const std::string prefix = name + TemporaryMark;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view entry_name = entry->d_name;
        if (entry_name.substr(0, prefix.size()) != prefix) {
            continue;
        }
        uint64_t pid = 0;
        if (!parse_decimal(entry_name.substr(prefix.size()), 0x7FFFFFFF, pid) || pid == 0 ||
            static_cast<pid_t>(pid) == getpid() || Alive(static_cast<pid_t>(pid))) {
            continue;
        }
        unlink((folder + "/" + std::string(entry_name)).c_str());
    }
    closedir(dir);
}

}  // namespace

bool read_state(const std::string& path, Memory& memory, std::string& error, bool& missing) {
    std::string text;
    return ReadWholeFile(path, text, error, missing) && take_state_text(path, text, memory, error);
}

std::string file_behind(const std::string& path) {
    std::string current = path;
    // As many links as the kernel itself follows.
    for (int hop = 0; hop < 40; hop++) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            break;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            break;
        }
        target[length] = '\0';
        if (target[0] == '/') {
            current = target;
        } else {
            const size_t slash = current.rfind('/');
            current = slash == std::string::npos ? std::string(target) : current.substr(0, slash + 1) + target;
        }
    }
    return current;
}

StateFile::~StateFile() {
    close();
}

bool StateFile::prepare(const std::string& path, std::string& error) {
    const std::string target = file_behind(path);
    char pid[21];
    if (!compose(shown_, sizeof shown_, {path.c_str()}) || !compose(target_, sizeof target_, {target.c_str()}) ||
        !compose(temporary_, sizeof temporary_, {target_, TemporaryMark, decimal_text(static_cast<uint64_t>(getpid()), pid)}) ||
        !compose(lock_, sizeof lock_, {target_, LockMark}) || !FolderOf(target_, folder_, sizeof folder_)) {
        error = "the state file's name " + quoted(path) + " is too long";
        return false;
    }
    struct stat info;
    if (stat(target_, &info) == 0 && !S_ISREG(info.st_mode)) {
        error = "the state file " + quoted(path) + " is not a regular file";
        return false;
    }
    return true;
}

bool StateFile::open(const std::string& path, std::string& error) {
    close();
    if (!prepare(path, error)) {
        return false;
    }
    // The lock is a record lock on the lock file, which goes at close: a
    // process that locked a lock file just removed checks that it locked the
    // one in the folder, and tries again when not.
    for (int attempt = 0; attempt < 100; attempt++) {
        const int fd = ::open(lock_, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = "cannot lock the state file " + quoted(path) + ": " + SystemError("cannot make", lock_);
            return false;
        }
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fcntl(fd, F_SETLK, &lock) != 0) {
            if (errno != EACCES && errno != EAGAIN) {
                error = "cannot lock the state file " + quoted(path) + ": " + SystemError("cannot lock", lock_);
                ::close(fd);
                return false;
            }
            struct flock holder {};
            holder.l_type = F_WRLCK;
            holder.l_whence = SEEK_SET;
            const bool held = fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK;
            ::close(fd);
            if (held) {
                error = "the state file " + quoted(path) + " is in use by process " + std::to_string(holder.l_pid);
                return false;
            }
            continue;  // it went meanwhile
        }
        struct stat locked;
        struct stat named;
        if (fstat(fd, &locked) == 0 && stat(lock_, &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino) {
            lock_fd_ = fd;
            const std::string target = target_;
            const size_t slash = target.rfind('/');
            RemoveStaleTemporaries(folder_, slash == std::string::npos ? target : target.substr(slash + 1));
            return true;
        }
        ::close(fd);
    }
    error = "cannot lock the state file " + quoted(path);
    return false;
}

void StateFile::close() {
    if (lock_fd_ < 0) {
        return;
    }
    unlink(lock_);
    ::close(lock_fd_);
    lock_fd_ = -1;
}

bool StateFile::save(const Memory& memory) {
    const int saved_errno = errno;
    struct stat old;
    const bool exists = stat(target_, &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        compose(error_, sizeof error_, {"the state file '", shown_, "' is not a regular file"});
        errno = saved_errno;
        return false;
    }
    const int fd = ::open(temporary_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        compose(error_, sizeof error_, {"cannot write the state file '", shown_, "': ", ErrorText(errno)});
        errno = saved_errno;
        return false;
    }
    if (exists) {
        // Owner first: changing it may clear the set-id bits that the mode
        // then puts back.
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not allowed for this user: the new file is the user's own.
        }
        if (fchmod(fd, old.st_mode & 07777) != 0) {
            // A file system without modes: the default one stays.
        }
    }
    FileWriter writer(fd, buffer_, sizeof buffer_);
    const bool ok = print_state(memory, writer) && writer.flush() && fsync(fd) == 0;
    if (!ok) {
        compose(error_, sizeof error_, {"cannot write the state file '", shown_, "': ", ErrorText(errno)});
        ::close(fd);
        unlink(temporary_);
        errno = saved_errno;
        return false;
    }
    if (::close(fd) != 0) {
        compose(error_, sizeof error_, {"cannot write the state file '", shown_, "': ", ErrorText(errno)});
        unlink(temporary_);
        errno = saved_errno;
        return false;
    }
    if (rename(temporary_, target_) != 0) {
        compose(error_, sizeof error_, {"cannot replace the state file '", shown_, "' ('", target_, "'): ", ErrorText(errno)});
        unlink(temporary_);
        errno = saved_errno;
        return false;
    }
    // The rename lasts across a power cut once the folder is synced.
    const int folder = ::open(folder_, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        ::close(folder);
    }
    errno = saved_errno;
    return true;
}

}  // namespace gameboy
