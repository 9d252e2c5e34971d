#include "action_files.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "sim_options.h"
#include "virtual_pc.h"

void platform_start(int* argc, char*** argv) {
    program_arguments_in_utf8(argc, argv);
    // The virtual PC opens its own files before the console starts.
    open_closed_standard_streams();
    VirtualPcOptions options = take_virtual_pc_options(argc, argv);
    // A terminal session may run for hours: no byte-by-byte history.
    options.device.keep_history = false;
    options.device.keep_transcript = false;  // the transcript goes to its file as it comes
    refuse_action_files(options, *argc, *argv);
    // Powered on before the console starts, so that its exit work runs after
    // the console's has put the terminal back; its signal handlers come after
    // the console's, and hand each signal on to them.
    virtual_pc_power_on(options);
    console_start();
    virtual_pc_keep_at_ending_signals();
}
