#include "port_errors.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/device_in_use.h"
#include "platform/platform.h"
#include "platform/port_holders.h"

namespace {

bool Reported = false;

[[noreturn]] void End() {
    Reported = true;
    exit(1);
}

// The name of the group that owns the device, from the system's own group
// file (device groups are local ones), or its number.
void GroupOf(const char* device, char* name, size_t size) {
    struct stat info;
    if (stat(device, &info) != 0) {
        snprintf(name, size, "lp");
        return;
    }
    snprintf(name, size, "%u", static_cast<unsigned>(info.st_gid));
    FILE* groups = fopen("/etc/group", "r");
    if (groups == nullptr) {
        return;
    }
    while (const struct group* group = fgetgrent(groups)) {
        if (group->gr_gid == info.st_gid && group->gr_name != nullptr) {
            snprintf(name, size, "%s", group->gr_name);
            break;
        }
    }
    fclose(groups);
}

}  // namespace

void fail_open(const char* device, int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        printf("Can't open %s: no such device; load the ppdev module (modprobe ppdev).\n", device);
        break;
    case EACCES:
    case EPERM: {
        char group[64];
        GroupOf(device, group, sizeof group);
        printf("Can't open %s: permission denied; the user must be in the group '%s' that owns it "
               "(usermod -aG %s USER, then log in again).\n",
               device, group, group);
        break;
    }
    case EBUSY:
        printf("Can't open %s: the port is held by another driver; unload it (rmmod lp).\n", device);
        break;
    default:
        printf("Can't open %s: %s.\n", device, strerror(error));
        break;
    }
    End();
}

void fail_direct_io_refused(const char* device, uint16_t base, int error) {
    printf("Can't open %s: no such device, and direct I/O at %Xh was refused (%s); "
           "load the ppdev module (modprobe ppdev).\n",
           device, base, strerror(error));
    End();
}

void fail_claim(const char* device, int error) {
    if (error == EBUSY || error == ENXIO) {
        int pid = 0;
        char command[64];
        if (find_port_holder(device, &pid, command, sizeof command)) {
            Reported = true;
            fail_device_in_use(device, pid, command);
        }
        printf("Can't claim %s: the port is held by another driver; unload it (rmmod lp).\n", device);
    } else {
        printf("Can't claim %s: %s.\n", device, strerror(error));
    }
    End();
}

void fail_transfer(const char* device, const char* request, int error) {
    end_error_line();  // it comes in the middle of an action
    printf("Parallel port error on %s: %s failed: %s.\n", device, request, strerror(error));
    End();
}

void fail_unsupported(const char* device, const char* what) {
    end_error_line();  // it comes in the middle of an action
    printf("Parallel port error on %s: %s is not possible.\n", device, what);
    End();
}

void fail_unknown_address(uint16_t address) {
    end_error_line();  // it comes in the middle of an action
    printf("No parallel port has a register at %Xh.\n", address);
    End();
}

bool port_failure_reported() {
    return Reported;
}
