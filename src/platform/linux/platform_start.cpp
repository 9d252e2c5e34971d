#include "platform/console.h"
#include "platform/platform.h"

void platform_start(int* argc, char*** argv) {
    program_arguments_in_utf8(argc, argv);
    console_start();
}
