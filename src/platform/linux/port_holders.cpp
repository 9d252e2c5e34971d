#include "port_holders.h"

#include <dirent.h>
#include <sys/stat.h>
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

}  // namespace

bool find_port_holder(const char* device, int* pid, char* command, size_t size) {
    struct stat node;
    if (stat(device, &node) != 0 || !S_ISCHR(node.st_mode)) {
        return false;
    }
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return false;
    }
    const pid_t self = getpid();
    bool found = false;
    while (const dirent* entry = readdir(processes)) {
        const int process = NumberIn(entry->d_name);
        if (process < 0 || process == self) {
            continue;
        }
        if (HasOpen(process, node.st_rdev)) {
            *pid = process;
            CommandOf(process, command, size);
            found = true;
            break;
        }
    }
    closedir(processes);
    return found;
}
