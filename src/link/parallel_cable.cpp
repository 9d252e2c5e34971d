#include "link/parallel_cable.h"

#include "link/exchange.h"
#include "link/link_codes.h"
#include "link/port.h"
#include "link/wire_needs.h"

namespace {

// The key handed over: its codes still to send, and how long its
// acknowledgement has been awaited.
uint8_t Codes[2];
int CodesCount = 0;
int CodesSent = 0;
int AckBound = 0;
int Unacknowledged = 0;  // exchanges since the key's last code went; 0: none waits

void Start() {
    SetInitPort();
    WarnIfTooFast();
}

int Exchange(BOOLEAN lock, uint8_t out) {
    return SerialTransferDelay(lock, out);
}

int Listen() {
    uint8_t out = RareraIdle;
    const bool sent = CodesSent < CodesCount;
    if (sent) {
        out = Codes[CodesSent++];
    }
    const int a = SerialTransferDelay(true, out);
    if (sent) {
        Unacknowledged = 1;
    }
    if (Unacknowledged > 0 && (a == RareraAck || (AckBound != 0 && ++Unacknowledged > AckBound))) {
        Unacknowledged = 0;
    }
    return a;
}

bool Type(const uint8_t* codes, int n, int ack_bound) {
    if (CodesSent < CodesCount || Unacknowledged > 0) {
        return false;
    }
    CodesCount = n < 2 ? n : 2;
    for (int i = 0; i < CodesCount; i++) {
        Codes[i] = codes[i];
    }
    CodesSent = 0;
    AckBound = ack_bound;
    return true;
}

void ListenEnd() {
    CodesCount = 0;
    CodesSent = 0;
    Unacknowledged = 0;
}

}  // namespace

const Cable ParallelCable = {Start, Exchange, Listen, Type, ListenEnd};
