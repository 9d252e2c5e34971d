#include "platform/web/libc_extras.h"

#include <cstring>

const char* strerrordesc_np(int error) {
    return strerror(error);
}
