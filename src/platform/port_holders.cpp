#include "platform/port_holders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// The entry's name as a number, or -1 when it is not all digits.
int NumberIn(const char* name) {
    if (*name == '\0' || strlen(name) > 9) {
        return -1;
    }
    int number = 0;
    for (; *name != '\0'; name++) {
        if (*name < '0' || *name > '9') {
            return -1;
        }
        number = number * 10 + (*name - '0');
    }
    return number;
}

// Whether one of the process's descriptors leads to the character device.
bool HasOpen(int pid, dev_t device) {
    char directory[32];
    snprintf(directory, sizeof directory, "/proc/%d/fd", pid);
    DIR* fds = opendir(directory);
    if (fds == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* entry = readdir(fds)) {
        const int fd = NumberIn(entry->d_name);
        if (fd < 0) {
            continue;
        }
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/fd/%d", pid, fd);
        struct stat info;
        if (stat(path, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device) {
            found = true;
            break;
        }
    }
    closedir(fds);
    return found;
}

void CommandOf(int pid, char* command, size_t size) {
    snprintf(command, size, "?");
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/comm", pid);
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        return;
    }
    if (fgets(command, static_cast<int>(size), file) != nullptr) {
        command[strcspn(command, "\n")] = '\0';
    }
    fclose(file);
}

// The process that holds a lock on the node, from the kernel's list of
// locks: "1: FLOCK  ADVISORY  WRITE 812 00:18:3 0 EOF", the node given as
// its file system's device (major:minor, in hex) and its inode. Lines with
// "->" are processes waiting for a lock, which hold nothing. 0 when none.
int LockHolder(const struct stat& node, int self) {
    FILE* locks = fopen("/proc/locks", "r");
    if (locks == nullptr) {
        return 0;
    }
    int holder = 0;
    char line[256];
    while (holder == 0 && fgets(line, sizeof line, locks) != nullptr) {
        char kind[16];
        char mode[16];
        char access[16];
        int process = 0;
        unsigned major_number = 0;
        unsigned minor_number = 0;
        unsigned long inode = 0;
        if (sscanf(line, "%*d: %15s %15s %15s %d %x:%x:%lu", kind, mode, access, &process, &major_number,
                   &minor_number, &inode) == 7 &&
            strcmp(kind, "->") != 0 && process > 0 && process != self && major_number == major(node.st_dev) &&
            minor_number == minor(node.st_dev) && inode == node.st_ino) {
            holder = process;
        }
    }
    fclose(locks);
    return holder;
}

// A process that has the device open. 0 when none.
int OpenHolder(const struct stat& node, int self) {
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return 0;
    }
    int holder = 0;
    while (const dirent* entry = readdir(processes)) {
        const int process = NumberIn(entry->d_name);
        if (process > 0 && process != self && HasOpen(process, node.st_rdev)) {
            holder = process;
            break;
        }
    }
    closedir(processes);
    return holder;
}

}  // namespace

bool find_port_holder(const char* device, int* pid, char* command, size_t size) {
    struct stat node;
    if (stat(device, &node) != 0 || !S_ISCHR(node.st_mode)) {
        return false;
    }
    const int self = static_cast<int>(getpid());
    int holder = LockHolder(node, self);
    if (holder == 0) {
        holder = OpenHolder(node, self);
    }
    if (holder == 0) {
        return false;
    }
    *pid = holder;
    CommandOf(holder, command, size);
    return true;
}
