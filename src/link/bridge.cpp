#include "link/bridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bridge/protocol.h"
#include "link/exchange.h"
#include "link/escape.h"
#include "link/link_codes.h"
#include "platform/platform.h"
#include "platform/serial_line.h"

bool BridgeInUse = false;

namespace {

// How long an answer may take before its question is asked again, and how
// many times. The board's commands take some milliseconds; a board that
// meanwhile receives a frame again ends a typing command early and answers
// what it did. A board just opened (an Arduino resets then, and its boot
// loader waits a second) gets a few more tries.
constexpr int AnswerTimeoutMs = 1000;
constexpr int Attempts = 8;
constexpr int OpenAttempts = 5;
// The most idle exchanges the board makes for one acknowledgement before it
// answers; the PC then asks it to go on waiting.
constexpr uint16_t TypeWaitExchanges = 400;

const char* Device = "";
uint8_t Sequence = 0;
bool Pending = false;  // a typed key waits for its acknowledgement

bridge_decoder Answer;

// Reads frames until the one that answers sequence, or until timeout.
// true with it in Answer.
bool AwaitAnswer(uint8_t sequence, int timeout_ms) {
    const uint64_t until = monotonic_ns() + static_cast<uint64_t>(timeout_ms) * 1000000u;
    uint8_t bytes[BRIDGE_FRAME_MAX];
    for (;;) {
        const uint64_t now = monotonic_ns();
        if (now >= until) {
            return false;
        }
        const int wait = static_cast<int>((until - now) / 1000000u) + 1;
        const int got = serial_line_read(bytes, sizeof bytes, wait);
        for (int i = 0; i < got; i++) {
            // A frame that fails its check is not taken; nor is the answer to
            // an earlier question, sent again.
            if (bridge_decoder_feed(&Answer, bytes[i]) == 1 && Answer.sequence == sequence) {
                bridge_decoder_reset(&Answer);
                return true;
            }
        }
    }
}

[[noreturn]] void NoAnswer() {
    end_error_line();
    printf("Error: No answer from the bridge board on '%s'. Is its firmware flashed? "
           "See doc/bridge.md.\n",
           Device);
    exit(1);
}

// Sends a command and waits for its answer, asking again when it does not
// come. true with the answer in Answer; false when attempts ran out.
bool Ask(uint8_t code, const uint8_t* payload, int length, int attempts) {
    uint8_t frame[BRIDGE_FRAME_MAX];
    Sequence = static_cast<uint8_t>(Sequence + 1);
    const unsigned size = bridge_frame_encode(Sequence, code, payload, static_cast<unsigned>(length), frame);
    for (int attempt = 0; attempt < attempts; attempt++) {
        serial_line_write(frame, static_cast<int>(size));
        if (AwaitAnswer(Sequence, AnswerTimeoutMs)) {
            return true;
        }
    }
    return false;
}

// A command that must be answered with OK.
void Command(uint8_t code, const uint8_t* payload, int length) {
    if (!Ask(code, payload, length, Attempts)) {
        NoAnswer();
    }
    if (Answer.code != BRIDGE_STATUS_OK) {
        end_error_line();
        printf("Error: The bridge board on '%s' refused a command (status %d).\n", Device, Answer.code);
        exit(1);
    }
}

void Put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// ESC while the board types: it is told to stop, and its answers are let go.
void Abort() {
    Ask(BRIDGE_CMD_ABORT, nullptr, 0, Attempts);
    Pending = false;
}

uint16_t SentPhaseNs = 0;
uint16_t SentGapUs = 0;

// The board's timing as the link's settings ask: with the wire timed by the
// clock (-g), their phase and gap (-g auto changes the gap as it searches);
// timed by spins, the board's own defaults, for -w counts nothing there.
void FollowTiming() {
    uint16_t phase_ns = BRIDGE_DEFAULT_PHASE_NS;
    uint16_t gap_us = BRIDGE_DEFAULT_GAP_US;
    if (WireGapUs != 0) {
        phase_ns = static_cast<uint16_t>(WirePhaseUs < 65 ? WirePhaseUs * 1000u : 65000u);
        gap_us = WireGapUs < BRIDGE_GAP_MAX_US ? WireGapUs : static_cast<uint16_t>(BRIDGE_GAP_MAX_US);
    }
    if (phase_ns != SentPhaseNs || gap_us != SentGapUs) {
        BridgeTiming(phase_ns, gap_us);
    }
}

uint8_t Ahead[BridgeBlockMax];
int AheadCount = 0;
int AheadNext = 0;

}  // namespace

void BridgeOpen(const char* device) {
    Device = device;
    serial_line_open(device, BRIDGE_BAUD);
    bridge_decoder_reset(&Answer);
    // A sequence of its own for each run, so that the board never takes a
    // question for one asked again from an earlier run.
    Sequence = static_cast<uint8_t>(monotonic_ns() / 1000u);
    if (!Ask(BRIDGE_CMD_VERSION, nullptr, 0, OpenAttempts)) {
        NoAnswer();
    }
    if (Answer.code != BRIDGE_STATUS_OK || Answer.length != BRIDGE_MAGIC_LENGTH + 1 ||
        memcmp(Answer.payload, BRIDGE_MAGIC, BRIDGE_MAGIC_LENGTH) != 0 ||
        Answer.payload[BRIDGE_MAGIC_LENGTH] != BRIDGE_PROTOCOL_VERSION) {
        printf("Error: The board on '%s' does not run ravlo's bridge firmware (protocol %u). Flash it:\n"
               "  avrdude -p atmega328p -c arduino -P %s -U flash:w:ravlo-bridge.hex\n"
               "(see doc/bridge.md).\n",
               device, BRIDGE_PROTOCOL_VERSION, device);
        exit(1);
    }
    // The board keeps its timing from an earlier run: it starts afresh.
    BridgeTiming(BRIDGE_DEFAULT_PHASE_NS, BRIDGE_DEFAULT_GAP_US);
    FollowTiming();
    BridgeInUse = true;
    printf("Bridge board on %s.\n", device);
}

void BridgeTiming(uint16_t phase_ns, uint16_t gap_us) {
    uint8_t payload[4];
    Put16(payload, phase_ns);
    Put16(payload + 2, gap_us);
    Command(BRIDGE_CMD_TIMING, payload, 4);
    SentPhaseNs = phase_ns;
    SentGapUs = gap_us;
}

void BridgeExchange(BOOLEAN lock, const uint8_t* out, uint8_t* in, int n) {
    FollowTiming();
    uint8_t payload[1 + BridgeBlockMax];
    payload[0] = lock ? 0 : BRIDGE_EXCHANGE_OUT_OF_STEP;
    memcpy(payload + 1, out, static_cast<size_t>(n));
    Command(BRIDGE_CMD_EXCHANGE, payload, n + 1);
    if (Answer.length != n) {
        end_error_line();
        printf("Error: The bridge board on '%s' answered %d bytes for %d.\n", Device, Answer.length, n);
        exit(1);
    }
    memcpy(in, Answer.payload, static_cast<size_t>(n));
}

int BridgeTransfer(BOOLEAN lock, uint8_t out) {
    uint8_t in = 0;
    BridgeExchange(lock, &out, &in, 1);
    return in;
}

int BridgeType(const uint8_t* keys, int n, int* acked, uint8_t* heard, int* heard_length) {
    FollowTiming();
    uint8_t payload[BRIDGE_TYPE_HEADER + BridgeTypeMax];
    payload[0] = Pending ? BRIDGE_TYPE_RESUME : 0;
    Put16(payload + 1, TypeWaitExchanges);
    memcpy(payload + BRIDGE_TYPE_HEADER, keys, static_cast<size_t>(n));
    const int length = BRIDGE_TYPE_HEADER + n;

    uint8_t frame[BRIDGE_FRAME_MAX];
    Sequence = static_cast<uint8_t>(Sequence + 1);
    const unsigned size = bridge_frame_encode(Sequence, BRIDGE_CMD_TYPE, payload, static_cast<unsigned>(length), frame);
    bool answered = false;
    for (int attempt = 0; attempt < Attempts && !answered; attempt++) {
        serial_line_write(frame, static_cast<int>(size));
        // The keyboard is polled while the board types: ESC stops it.
        for (int slice = 0; slice < AnswerTimeoutMs / 10 && !answered; slice++) {
            answered = AwaitAnswer(Sequence, 10);
            if (!answered && EscapePressed()) {
                Abort();
                return 1;
            }
        }
    }
    if (!answered) {
        NoAnswer();
    }
    const int got = Answer.length - static_cast<int>(BRIDGE_TYPE_ANSWER_HEADER);
    int acks = 0;
    for (int i = 0; i < got; i++) {
        acks += Answer.payload[BRIDGE_TYPE_ANSWER_HEADER + i] == RareraAck ? 1 : 0;
    }
    // Each key acknowledged has its acknowledgement among the bytes heard,
    // and no other is there.
    if (Answer.code != BRIDGE_STATUS_OK || got < 0 || Answer.payload[0] > n || got > BridgeHeardMax ||
        acks != Answer.payload[0] || Answer.payload[1] > 1) {
        end_error_line();
        printf("Error: The bridge board on '%s' gave a typing answer that does not fit.\n", Device);
        exit(1);
    }
    *acked = Answer.payload[0];
    Pending = Answer.payload[1] != 0;
    *heard_length = got;
    memcpy(heard, Answer.payload + BRIDGE_TYPE_ANSWER_HEADER, static_cast<size_t>(got));
    return 0;
}

void BridgeTypeGiveUp() {
    Pending = false;
}

int SerialTransferIdle() {
    if (!BridgeInUse) {
        return SerialTransferDelay(true, RareraIdle);
    }
    if (AheadNext == AheadCount) {
        FollowTiming();
        const uint8_t payload[2] = {BRIDGE_EXCHANGE_IDLE, BridgeBlockMax};
        Command(BRIDGE_CMD_EXCHANGE, payload, 2);
        if (Answer.length != BridgeBlockMax) {
            end_error_line();
        printf("Error: The bridge board on '%s' answered %d bytes for %d.\n", Device, Answer.length,
                   BridgeBlockMax);
            exit(1);
        }
        memcpy(Ahead, Answer.payload, BridgeBlockMax);
        AheadCount = BridgeBlockMax;
        AheadNext = 0;
    }
    return Ahead[AheadNext++];
}

void SerialTransferIdleEnd() {
    AheadCount = 0;
    AheadNext = 0;
}
