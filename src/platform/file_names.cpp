#include <sys/stat.h>

#include <cstring>

#include "platform/output_file.h"
#include "platform/platform.h"

bool takes_default_extension(const char* name) {
    if (strchr(name, '.') != nullptr) {
        return false;
    }
    struct stat info {};
    if (stat(name, &info) != 0) {
        return true;
    }
    return !(S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode)) &&
           !names_standard_output(name);
}
