// Which other process holds a device, as Linux tells it: the one with a lock
// on the device's node (/proc/locks), else one that has the device open
// (/proc/<pid>/fd).
#pragma once

#include <cstddef>

// True when a process other than this one holds the device node; gives its
// process id and command name. A process that has locked the node (flock, as
// ravlo and serial terminals lock a serial line) comes first: others may
// keep the device open beside it without using it. Processes whose
// descriptors this user may not see are passed over.
bool find_port_holder(const char* device, int* pid, char* command, size_t size);
