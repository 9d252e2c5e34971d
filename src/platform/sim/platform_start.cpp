#include "platform/console.h"
#include "platform/platform.h"
#include "sim_options.h"
#include "virtual_pc.h"

void platform_start(int* argc, char*** argv) {
    const VirtualPcOptions options = take_virtual_pc_options(argc, argv);
    console_start();
    virtual_pc_power_on(options);
}
