// Which other process has a device open, found by walking /proc/<pid>/fd.
#pragma once

#include <cstddef>

// True when a process other than this one has the device node open; gives
// its process id and command name. Processes whose descriptors this user may
// not see are passed over.
bool find_port_holder(const char* device, int* pid, char* command, size_t size);
