// The three actions on a wire with faults chosen by libFuzzer (see
// fault_device.h for the device and what is checked).
#include "fault_device.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    run_wire_case(data, size);
    return 0;
}
