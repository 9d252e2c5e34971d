// The link state: which parallel port is used, its registers, the copy of the
// data register, and the spin count that times every step on the wire.
#pragma once

#include <cstdint>

using BOOLEAN = bool;

extern uint16_t data_port;     // base address; 0 while no port is chosen
extern uint16_t status_port;   // data_port + 1
extern uint16_t ctrl_port;     // data_port + 2
extern uint8_t DataPortValue;  // what was last written to the data register
extern int16_t WaitDelay;      // spin count, WaitDelayDefault by default
constexpr int16_t WaitDelayDefault = 500;
constexpr int16_t WaitDelayMax = INT16_MAX;  // the largest spin count -w gives

// The wire timed by the clock (-g) instead of by spins: WireGapUs is 0 while
// every step spins WaitDelay counts; otherwise each clock phase lasts at
// least WirePhaseUs by the monotonic clock, and a byte's first falling clock
// edge comes at least WireGapUs after the last rising edge before it. Plain
// values in microseconds, for whatever cable clocks the wire.
extern uint16_t WireGapUs;
extern uint16_t WirePhaseUs;
constexpr uint16_t WireGapMaxUs = UINT16_MAX;  // the longest gap -g gives
constexpr uint16_t WirePhaseLeastUs = 1;  // the GameBoy's shortest clock phase

// Looks parallel port n up and prints where it is; ends the program with
// status 1 when there is no such port.
void init_port(int16_t n);

// Chooses port 1 when no port is chosen yet, and puts the data register into
// its starting state (bit 0 low, bits 1 to 7 high).
void SetInitPort();

// Counts d down to zero, d taken as an unsigned 16-bit count: a negative -w
// counts past WaitDelayMax, up to SpinCountMax.
constexpr uint16_t SpinCountMax = UINT16_MAX;
void delay2(int16_t d);
