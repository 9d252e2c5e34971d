// The cable in use, chosen once at start: the parallel port unless the
// command line chose the bridge board. The link's waits and the actions
// speak to it through these calls alone (what each does is in cable.h).
#pragma once

#include <cstdint>

#include "link/cable.h"

void UseCable(const Cable* cable);
int CableKeysAhead();
void CableHoldOn(bool on);
bool CableGone();

void CableStart();
// Ends listening first, when the cable was listening.
int CableExchange(BOOLEAN lock, uint8_t out);
int CableListen();
bool CableType(const uint8_t* codes, int n, int ack_bound);
void CableListenEnd();
// Ends listening first, when the cable was listening.
void CableRest();
