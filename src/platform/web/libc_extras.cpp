#include "platform/web/libc_extras.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

const char* strerrordesc_np(int error) {
    return strerror(error);
}

// Declared by the browser's C library but left out of it: its in-memory
// files take no room ahead, as some file systems take none.
extern "C" int fallocate(int /*fd*/, int /*mode*/, off_t /*offset*/, off_t /*length*/) {
    errno = EOPNOTSUPP;
    return -1;
}
