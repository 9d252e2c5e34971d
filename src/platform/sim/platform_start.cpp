#include "platform/console.h"
#include "platform/platform.h"
#include "sim_options.h"
#include "virtual_pc.h"

void platform_start(int* argc, char*** argv) {
    VirtualPcOptions options = take_virtual_pc_options(argc, argv);
    // A terminal session may run for hours: no byte-by-byte history.
    options.device.keep_history = false;
    options.device.keep_transcript = !options.transcript_path.empty();
    console_start();
    virtual_pc_power_on(options);
}
