#include "platform/console.h"
#include "platform/platform.h"

void platform_start(int* /*argc*/, char*** /*argv*/) {
    console_start();
}
