// What the GameBoy at the other end needs of the wire, and what the link's
// settings give it: the figures behind the early word about a -w that is
// too fast and behind the hints' advice.
#pragma once

#include <cstdint>

// What a GameBoy needs between two bytes when the platform cannot tell: its
// serial interrupt's handler takes about 30 us to start the port again, and
// a few more at times.
constexpr uint64_t GameBoyByteGapNs = 36000;

// How long one spin count of delay2 takes on this PC, in nanoseconds: the
// shortest of three measuring spins, so that an interruption does not count.
double SpinNs();

// What the device on the cable needs between two bytes, in nanoseconds:
// what the platform knows of its device (0 for one that takes every pulse
// at once), else GameBoyByteGapNs. access_ns, when not null, gets how long
// one register access takes (0 when not known).
uint64_t DeviceByteGapNs(uint64_t* access_ns = nullptr);

// The gap to give a device that needs least_ns between two bytes: a quarter
// more, in whole microseconds.
int GapWithMarginUs(uint64_t least_ns);

// A -g value that works for the device on the cable, in round fives.
int SuggestedGapUs();

// The least spin count whose three spins and four register accesses make a
// gap of need_ns, for a spin count of spin_ns; SpinCountMax at most.
int LeastWaitDelay(double spin_ns, uint64_t need_ns, uint64_t access_ns);

// A -w that works for a least spin count: twice it, in round thousands,
// WaitDelayMax at most.
long SuggestedWaitDelay(int least);

// Before an action's lock: when the spins of WaitDelay plainly make too
// short a gap for the device on the cable, says so on standard error, with
// a -g and a -w that work; once for each spin count.
void WarnIfTooFast();
