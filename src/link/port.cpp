#include "link/port.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

uint16_t data_port = 0;
uint16_t status_port = 0;
uint16_t ctrl_port = 0;
uint8_t DataPortValue = 0;
int16_t WaitDelay = WaitDelayDefault;
uint16_t WireGapUs = 0;
uint16_t WirePhaseUs = WirePhaseLeastUs;

void init_port(int16_t n) {
    data_port = parallel_port_base(n);
    if (data_port == 0) {
        printf("Can't find address of parallel port %d...\n", n);
        fflush(stdout);  // the advice comes after it
        parallel_port_missing_advice(n);
        exit(1);
    }
    status_port = static_cast<uint16_t>(data_port + 1);
    ctrl_port = static_cast<uint16_t>(data_port + 2);
    printf("Parallel port %d is located at %Xh.\n", n, data_port);
}

void SetInitPort() {
    if (data_port == 0) {
        init_port(1);
    }
    DataPortValue = 0xFE;
    port_write(data_port, DataPortValue);
    if (WireGapUs == 0) {
        delay2(WaitDelay);
    } else {
        const uint64_t until = monotonic_ns() + 1000u * WirePhaseUs;
        while (monotonic_ns() < until) {
        }
    }
}

void delay2(int16_t d) {
    // A volatile counter: the compiler must run every step of the count.
    volatile uint16_t count = static_cast<uint16_t>(d);
    while (count != 0) {
        count = static_cast<uint16_t>(count - 1);
    }
}
