#include "link/parallel_cable.h"

#include "bridge/protocol.h"
#include "link/exchange.h"
#include "link/link_codes.h"
#include "link/port.h"
#include "link/wire_needs.h"

namespace {

// The key handed over: its codes still to send, the acknowledgements it
// still waits for, and for how many exchanges it has waited.
uint8_t Codes[2];
int CodesCount = 0;
int CodesSent = 0;
int AckBound = 0;
uint8_t AnswersDue = 0;
uint16_t Waited = 0;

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
    const bool first = CodesSent == 0;
    if (sent) {
        out = Codes[CodesSent++];
    }
    const int a = SerialTransferDelay(true, out);
    AnswersDue = bridge_key_wait(AnswersDue, sent, first && CodesCount == 1 && out == RareraAttention,
                                 static_cast<uint16_t>(AckBound), static_cast<uint8_t>(a), &Waited);
    return a;
}

bool Type(const uint8_t* codes, int n, int ack_bound) {
    if (CodesSent < CodesCount || AnswersDue > 0) {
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
    AnswersDue = 0;
}


// A parallel port does not go.
void HoldOn(bool) {}
bool Gone() {
    return false;
}

}  // namespace

const Cable ParallelCable = {Start, Exchange, Listen, Type, ListenEnd, SerialRest, 1, HoldOn, Gone};
