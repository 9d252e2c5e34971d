#include "platform/device_in_use.h"

#include <cstdio>
#include <cstdlib>

void fail_device_in_use(const char* device, int pid, const char* command) {
    if (pid > 0) {
        printf("Can't claim %s: the port is in use by process %d (%s).\n", device, pid, command);
    } else {
        printf("Can't claim %s: the port is in use by another program.\n", device);
    }
    exit(1);
}
