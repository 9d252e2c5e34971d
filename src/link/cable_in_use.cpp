/*
 * Passes the link's calls on to the chosen cable, the parallel port until UseCable changes it. One
 * shared flag notes that listening began, so that a start, an exchange or a rest ends it first.
 */
#include "link/cable_in_use.h"

#include "link/parallel_cable.h"

namespace {

const Cable* InUse = &ParallelCable;
bool Listening = false;

}  // namespace

void UseCable(const Cable* cable) {
    InUse = cable;
    Listening = false;
}

int CableKeysAhead() {
    return InUse->keys_ahead;
}

void CableHoldOn(bool on) {
    InUse->hold_on(on);
}

bool CableGone() {
    return InUse->gone();
}

void CableStart() {
    CableListenEnd();
    InUse->start();
}

int CableExchange(BOOLEAN lock, uint8_t out) {
    CableListenEnd();
    return InUse->exchange(lock, out);
}

int CableListen() {
    Listening = true;
    return InUse->listen();
}

bool CableType(const uint8_t* codes, int n, int ack_bound) {
    // Set even when the cable refuses the codes, so listen_end still follows.
    Listening = true;
    return InUse->type(codes, n, ack_bound);
}

void CableRest() {
    CableListenEnd();
    InUse->rest();
}

void CableListenEnd() {
    if (Listening) {
        Listening = false;
        InUse->listen_end();
    }
}
