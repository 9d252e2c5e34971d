#include "link/bridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bridge/protocol.h"
#include "link/escape.h"
#include "link/link_codes.h"
#include "platform/platform.h"
#include "platform/serial_line.h"

namespace {

// How long an answer may take before its question is asked again, and how
// many times. The board's commands take some milliseconds. A board just
// opened (an Arduino resets then, and its boot loader waits a second) gets a
// few more tries.
constexpr uint64_t AnswerTimeoutNs = 1000000000u;
constexpr int Attempts = 8;
constexpr int OpenAttempts = 5;
// How many times the version is asked for when its answer does not fit.
constexpr int VersionAsks = 3;
// Listening: keys that the board has not taken by then are sent again, and a
// key frame without codes goes when nothing else has, so that the board goes
// on listening.
constexpr uint64_t KeyAgainNs = 100000000u;
constexpr uint64_t StillHereNs = 500000000u;
constexpr int StreamReadMs = 10;

constexpr uint64_t Ms = 1000000u;

const char* Device = "";
uint8_t Sequence = 0;

// What came from the board and is not yet decoded, and the frame decoded.
uint8_t Raw[512];
int RawAt = 0;
int RawCount = 0;
bridge_decoder Frame;

// Terminal mode holds on to a board that goes: Returned once it is back
// (what was under way is lost), Gone once ESC ended the wait for it.
bool HoldingOn = false;
bool Returned = false;
bool Gone = false;
void WaitForBoard();

// Reads until a frame passes its check (true, the frame in Frame) or the
// clock passes until_ns (false).
bool NextFrame(uint64_t until_ns) {
    for (;;) {
        while (RawAt < RawCount) {
            if (bridge_decoder_feed(&Frame, Raw[RawAt++]) == 1) {
                return true;
            }
        }
        const uint64_t now = monotonic_ns();
        if (now >= until_ns) {
            return false;
        }
        RawCount = serial_line_read(Raw, sizeof Raw, static_cast<int>((until_ns - now) / Ms) + 1);
        RawAt = 0;
        if (RawCount < 0) {
            RawCount = 0;
            WaitForBoard();
            return false;
        }
    }
}

// Reads frames until the one that answers sequence, or until timeout; the
// stream of an earlier listening and an earlier question's answer, sent
// again, are not taken. true with it in Frame.
bool AwaitAnswer(uint8_t sequence, uint64_t timeout_ns) {
    const uint64_t until = monotonic_ns() + timeout_ns;
    while (NextFrame(until)) {
        if (Frame.sequence == sequence && Frame.code != BRIDGE_STATUS_STREAM) {
            return true;
        }
    }
    return false;
}

[[noreturn]] void NoAnswer() {
    end_error_line();
    printf("Error: No answer from the bridge board on '%s'. Is its firmware flashed? "
           "See doc/bridge.md.\n",
           Device);
    exit(1);
}

// The time from since_ns to now_ns, 0 when since_ns is later (read after
// now_ns was).
uint64_t Elapsed(uint64_t since_ns, uint64_t now_ns) {
    return now_ns > since_ns ? now_ns - since_ns : 0;
}

void Write(uint8_t sequence, uint8_t code, const uint8_t* payload, int length) {
    uint8_t frame[BRIDGE_FRAME_MAX];
    const unsigned size = bridge_frame_encode(sequence, code, payload, static_cast<unsigned>(length), frame);
    serial_line_write(frame, static_cast<int>(size));
    if (serial_line_gone()) {
        WaitForBoard();
    }
}

// Sends a command and waits for its answer, asking again when it does not
// come. true with the answer in Frame; false when attempts ran out.
bool Ask(uint8_t code, const uint8_t* payload, int length, int attempts) {
    Sequence = static_cast<uint8_t>(Sequence + 1);
    for (int attempt = 0; attempt < attempts && !Gone; attempt++) {
        Write(Sequence, code, payload, length);
        if (AwaitAnswer(Sequence, AnswerTimeoutNs)) {
            return true;
        }
    }
    return false;
}

// A command that must be answered with OK. true with its answer; false
// when the board went meanwhile (and came back, or not: WaitForBoard).
bool Command(uint8_t code, const uint8_t* payload, int length) {
    Returned = false;
    const bool answered = Ask(code, payload, length, Attempts);
    if (Gone || Returned) {
        return false;
    }
    if (!answered) {
        NoAnswer();
    }
    if (Frame.code != BRIDGE_STATUS_OK) {
        end_error_line();
        printf("Error: The bridge board on '%s' refused a command (status %d).\n", Device, Frame.code);
        exit(1);
    }
    return true;
}

void Put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>(value >> 8);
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

// Listening: the stream's sequence and the next frame's number, what the
// last frame brought and is not yet taken, and the keys handed over, by
// their numbers modulo KeyRing.
bool Listening = false;
uint8_t ListenSequence = 0;
uint8_t NextNumber = 0;
bool StreamSeen = false;
int ListenAttempts = 0;
uint64_t ListenAskedNs = 0;
uint64_t LastFrameNs = 0;
uint8_t Data[BRIDGE_FRAME_MAX_PAYLOAD];
int DataAt = 0;
int DataCount = 0;
int IdleLeft = 0;
bool FrameLost = false;

struct Key {
    uint8_t codes[2];
    uint8_t count;
    uint16_t ack_bound;
};
constexpr int KeyRing = 128;  // more than BridgeKeysAhead keys
// Keys handed over go to the board a frame of several at a time, so that
// the serial line carries a few bytes for each: when this many are waiting,
// or, while the PC waits for the stream, KeysAFew of them, or all when the
// board holds few others.
constexpr int KeysInAFrame = 16;
constexpr int KeysAFew = 8;
// The most codes on their way to the board and not yet taken: the board
// decodes them between two bytes on the wire, and holds what waits in a
// ring of 128 bytes.
constexpr int CodesOnTheWay = 48;
static_assert(BridgeKeysAhead <= static_cast<int>(BRIDGE_KEYS_HELD), "the board holds the keys ahead");
Key Keys[KeyRing];
uint8_t KeysHanded = 0;  // counts modulo 256, as the board's
uint8_t KeysSent = 0;    // the keys handed over whose frame has gone
uint8_t KeysTaken = 0;
uint8_t KeysDone = 0;
uint64_t TakenNs = 0;  // when the board last took a key, or a key was first waiting for it
// When the board last finished a key, or a key was first waiting for it: a
// board that holds keys and finishes none for StalledNs waits for an
// acknowledgement that a slip took, however many frames it streams and
// whatever a busy GameBoy's missed bytes look like in them. (An interpreter
// acknowledges a key once it takes it; a key to a program that takes none
// for that long is given up as well, and the action then says so.)
uint64_t DoneNs = 0;
uint64_t SentNs = 0;   // when the PC last sent the board anything
// When the PC last looked at the stream, 0 before it has: a look that comes
// AwayNs or more after the last one ends a time the PC was away.
uint64_t LookedNs = 0;
constexpr uint64_t AwayNs = 250000000u;
uint16_t StillHere = 0;

// Sends the keys numbered from first up to end (modulo 256): the keys of
// one code in a row with the same bound in one frame, a key of two codes in
// one of its own.
void SendKeys(uint8_t first, uint8_t end) {
    while (first != end) {
        const Key& key = Keys[first % KeyRing];
        uint8_t payload[BRIDGE_KEY_HEADER + KeysInAFrame];
        payload[0] = first;
        payload[1] = key.count > 1 ? BRIDGE_KEY_JOINED : 0;
        Put16(payload + 2, key.ack_bound);
        int codes = 0;
        if (key.count > 1) {
            memcpy(payload + BRIDGE_KEY_HEADER, key.codes, key.count);
            codes = key.count;
            first++;
        } else {
            while (first != end && codes < KeysInAFrame && Keys[first % KeyRing].count == 1 &&
                   Keys[first % KeyRing].ack_bound == key.ack_bound) {
                payload[BRIDGE_KEY_HEADER + codes++] = Keys[first % KeyRing].codes[0];
                first++;
            }
        }
        Write(ListenSequence, BRIDGE_CMD_KEY, payload, static_cast<int>(BRIDGE_KEY_HEADER) + codes);
    }
    SentNs = monotonic_ns();
}

// The codes of the keys numbered from first up to end (modulo 256).
int CodesBetween(uint8_t first, uint8_t end) {
    int codes = 0;
    for (uint8_t n = first; n != end; n++) {
        codes += Keys[n % KeyRing].count;
    }
    return codes;
}

// The codes handed over and not yet done.
int CodesAhead() {
    return CodesBetween(KeysDone, KeysHanded);
}

// Sends the keys handed over and not sent yet, as many as may be on their
// way: when there are at least `least` of them, or (when few_will_do) the
// board holds few others.
void SendWaitingKeys(int least, bool few_will_do) {
    int on_the_way = CodesBetween(KeysTaken, KeysSent);
    uint8_t end = KeysSent;
    while (end != KeysHanded && on_the_way + Keys[end % KeyRing].count <= CodesOnTheWay) {
        on_the_way += Keys[end % KeyRing].count;
        end++;
    }
    const int ready = static_cast<uint8_t>(end - KeysSent);
    if (ready > 0 && (ready >= least || (few_will_do && CodesBetween(KeysDone, KeysSent) < 2 * KeysAFew))) {
        SendKeys(KeysSent, end);
        KeysSent = end;
    }
}

void AskToListen() {
    Write(ListenSequence, BRIDGE_CMD_LISTEN, nullptr, 0);
    ListenAskedNs = monotonic_ns();
    SentNs = ListenAskedNs;
}

void StartListening() {
    FollowTiming();
    Sequence = static_cast<uint8_t>(Sequence + 1);
    ListenSequence = Sequence;
    NextNumber = 0;
    StreamSeen = false;
    ListenAttempts = 1;
    DataAt = DataCount = IdleLeft = 0;
    FrameLost = false;
    KeysHanded = KeysSent = KeysTaken = KeysDone = 0;
    LookedNs = 0;
    Listening = true;
    AskToListen();
}

// The board answered a key as a command: it does not listen (any more). It
// stops when it has heard nothing from this PC for a while, as from a PC
// stopped with Ctrl-Z, or one that stalled for seconds. It is asked to
// listen again, under a sequence of its own, and the keys it had not taken
// go to it again, numbered from its new start. true when it held keys not
// done: what became of them is not known.
bool ListenAgain() {
    if (++ListenAttempts > Attempts) {
        NoAnswer();
    }
    const bool held_lost = KeysDone != KeysTaken;
    Key untaken[KeyRing];
    const uint8_t count = static_cast<uint8_t>(KeysHanded - KeysTaken);
    for (uint8_t i = 0; i < count; i++) {
        untaken[i] = Keys[static_cast<uint8_t>(KeysTaken + i) % KeyRing];
    }
    const int attempts = ListenAttempts;
    StartListening();
    ListenAttempts = attempts;
    for (uint8_t i = 0; i < count; i++) {
        Keys[i] = untaken[i];
    }
    KeysHanded = count;
    TakenNs = DoneNs = monotonic_ns();
    return held_lost;
}

// Waits for the stream's next frame and takes it into Data; meanwhile sends
// again what the board did not take, and asks again when it does not
// listen.
void ReadStream() {
    for (;;) {
        if (Gone || Returned) {
            return;
        }
        const uint64_t now = monotonic_ns();
        // Time in which this PC did not look at the line (it was stopped,
        // or it stalled) is no time in which the board failed to send: the
        // bounds move on by it, and what came meanwhile is read first.
        const uint64_t away = LookedNs != 0 ? Elapsed(LookedNs, now) : 0;
        if (away >= AwayNs) {
            ListenAskedNs += away;
            LastFrameNs += away;
            DoneNs += away;
        }
        LookedNs = now;
        if (!StreamSeen && Elapsed(ListenAskedNs, now) >= AnswerTimeoutNs) {
            if (++ListenAttempts > Attempts) {
                NoAnswer();
            }
            AskToListen();
        }
        if (StreamSeen && Elapsed(LastFrameNs, now) >= Attempts * AnswerTimeoutNs) {
            NoAnswer();
        }
        if (KeysDone != KeysSent && Elapsed(DoneNs, now) >= StalledNs) {
            DoneNs = now;
            FrameLost = true;  // the caller takes it as lost framing
            return;
        }
        SendWaitingKeys(KeysAFew, true);
        if (KeysTaken != KeysSent && Elapsed(TakenNs, now) >= KeyAgainNs) {
            SendKeys(KeysTaken, KeysSent);
            TakenNs = now;
        }
        if (Elapsed(SentNs, now) >= StillHereNs) {
            // Each one counted in its bound, which a frame without codes
            // does not use, so that none is the same question asked again.
            StillHere++;
            uint8_t payload[BRIDGE_KEY_HEADER] = {KeysHanded, 0, 0, 0};
            Put16(payload + 2, StillHere);
            Write(ListenSequence, BRIDGE_CMD_KEY, payload, BRIDGE_KEY_HEADER);
            SentNs = now;
        }
        if (!NextFrame(now + StreamReadMs * Ms)) {
            continue;
        }
        if (Frame.code == BRIDGE_STATUS_OK && Frame.sequence == ListenSequence) {
            if (ListenAgain()) {
                FrameLost = true;  // the caller takes it as lost framing
                return;
            }
            continue;
        }
        if (Frame.code != BRIDGE_STATUS_STREAM || Frame.sequence != ListenSequence ||
            Frame.length < BRIDGE_STREAM_HEADER) {
            continue;  // an answer to an earlier question, or an earlier stream
        }
        if (!StreamSeen) {
            StreamSeen = true;
            ListenAttempts = 1;
            TakenNs = monotonic_ns();
        }
        LastFrameNs = monotonic_ns();
        if (Frame.payload[0] != NextNumber) {
            FrameLost = true;
        }
        NextNumber = static_cast<uint8_t>(Frame.payload[0] + 1);
        if (Frame.payload[1] != KeysTaken) {
            KeysTaken = Frame.payload[1];
            TakenNs = LastFrameNs;
        }
        if (Frame.payload[2] != KeysDone) {
            KeysDone = Frame.payload[2];
            DoneNs = LastFrameNs;
        }
        DataCount = Frame.length - static_cast<int>(BRIDGE_STREAM_HEADER);
        memcpy(Data, Frame.payload + BRIDGE_STREAM_HEADER, static_cast<size_t>(DataCount));
        DataAt = 0;
        return;
    }
}

void Start() {}

int Exchange(BOOLEAN lock, uint8_t out) {
    if (Gone) {
        return 0;
    }
    FollowTiming();
    const uint8_t payload[2] = {static_cast<uint8_t>(lock ? 0 : BRIDGE_EXCHANGE_OUT_OF_STEP), out};
    if (!Command(BRIDGE_CMD_EXCHANGE, payload, 2)) {
        return 0;  // as from a device that does not answer: the lock goes on
    }
    if (Frame.length != 1) {
        end_error_line();
        printf("Error: The bridge board on '%s' answered %d bytes for %d.\n", Device, Frame.length, 1);
        exit(1);
    }
    return Frame.payload[0];
}

int Listen() {
    if (!Gone && !Listening) {
        StartListening();
    }
    for (;;) {
        if (Gone || Returned) {
            Returned = false;
            return CableLostAnswer;
        }
        if (FrameLost) {
            FrameLost = false;
            return CableLostAnswer;
        }
        if (IdleLeft > 0) {
            IdleLeft--;
            return RareraIdle;
        }
        if (DataAt < DataCount) {
            const uint8_t b = Data[DataAt++];
            if (b == BRIDGE_IDLE_BYTE && DataAt < DataCount) {
                IdleLeft = Data[DataAt++];
                continue;
            }
            return b;
        }
        ReadStream();
    }
}

bool Type(const uint8_t* codes, int n, int ack_bound) {
    if (Gone) {
        return true;
    }
    if (!Listening) {
        StartListening();
    }
    if (CodesAhead() + n > BridgeKeysAhead) {
        return false;
    }
    Key& key = Keys[KeysHanded % KeyRing];
    key.count = static_cast<uint8_t>(n < 2 ? n : 2);
    memcpy(key.codes, codes, key.count);
    key.ack_bound = static_cast<uint16_t>(ack_bound);
    if (KeysTaken == KeysHanded) {
        TakenNs = monotonic_ns();  // the board's taking of it is awaited from now
    }
    if (KeysDone == KeysHanded) {
        DoneNs = monotonic_ns();  // and its finishing
    }
    KeysHanded++;
    SendWaitingKeys(KeysInAFrame, false);
    return true;
}

void ListenEnd() {
    if (!Listening) {
        return;
    }
    Listening = false;
    if (!Gone) {
        Command(BRIDGE_CMD_STOP, nullptr, 0);
    }
    DataAt = DataCount = IdleLeft = 0;
    FrameLost = false;
}


// The board waits its gap before every exchange out of step itself.
void Rest() {}

void HoldOn(bool on) {
    HoldingOn = on;
    Gone = false;
    serial_line_survive_failure(on);
}

bool IsGone() {
    return Gone;
}

}  // namespace

const Cable BridgeCable = {Start, Exchange, Listen, Type, ListenEnd, Rest, BridgeKeysAhead, HoldOn, IsGone};

namespace {

// Whether the board answers its version as ravlo's firmware does.
bool OurFirmware() {
    return Frame.code == BRIDGE_STATUS_OK && Frame.length == BRIDGE_MAGIC_LENGTH + 1 &&
           memcmp(Frame.payload, BRIDGE_MAGIC, BRIDGE_MAGIC_LENGTH) == 0 &&
           Frame.payload[BRIDGE_MAGIC_LENGTH] == BRIDGE_PROTOCOL_VERSION;
}

// Asks for the version: true with the answer in Frame, false when none came.
// An answer of an earlier run may still be on its way when the line is
// opened: a run killed while the board typed leaves the board to answer
// that command when it is done, or when this run's question stops it, and
// on a busy PC that answer comes after the line was emptied at open. Its
// sequence number is the one asked with here once in 256 runs, and it is no
// version answer. So an answer that does not fit is asked for again, under
// the next number, before the board is taken for one that runs another
// firmware (which answers every time as it did).
bool AskVersion() {
    for (int ask = 0; ask < VersionAsks; ask++) {
        if (!Ask(BRIDGE_CMD_VERSION, nullptr, 0, OpenAttempts)) {
            return false;
        }
        if (OurFirmware()) {
            return true;
        }
    }
    return true;
}

[[noreturn]] void OtherFirmware(const char* device) {
    end_error_line();
    printf("Error: The board on '%s' does not run ravlo's bridge firmware (protocol %u). Flash it:\n"
           "  avrdude -p atmega328p -c arduino -P %s -U flash:w:ravlo-bridge.hex\n"
           "(see doc/bridge.md).\n",
           device, BRIDGE_PROTOCOL_VERSION, device);
    exit(1);
}

// The board's timing afresh: it keeps it from an earlier run.
void StartTiming() {
    BridgeTiming(BRIDGE_DEFAULT_PHASE_NS, BRIDGE_DEFAULT_GAP_US);
    FollowTiming();
}

void Forget() {
    Listening = false;
    DataAt = DataCount = IdleLeft = 0;
    FrameLost = false;
    RawAt = RawCount = 0;
    bridge_decoder_reset(&Frame);
}

// The board went (its line failed). Holding on, says so once and opens the
// device's name again until it is there, the board answers ravlo's version
// and takes its timing: Returned. ESC ends the wait: Gone. Not holding on,
// the line has ended the program already.
void WaitForBoard() {
    if (!HoldingOn || Gone) {
        return;
    }
    Forget();
    end_error_line();
    printf("Bridge board gone; waiting for it. ESC ends.\n");
    fflush(stdout);
    HoldingOn = false;  // no second word while the board is checked
    for (;;) {
        if (EscapePressed()) {
            Gone = true;
            HoldingOn = true;
            return;
        }
        if (serial_line_reopen(BRIDGE_BAUD)) {
            Forget();
            if (AskVersion()) {
                if (!OurFirmware()) {
                    OtherFirmware(Device);
                }
                StartTiming();
                HoldingOn = true;
                Returned = true;
                return;
            }
        }
        serial_line_pause(50);
    }
}

}  // namespace

void BridgeOpen(const char* device) {
    Device = device;
    serial_line_open(device, BRIDGE_BAUD);
    bridge_decoder_reset(&Frame);
    RawAt = RawCount = 0;
    // A sequence of its own for each run, so that the board never takes a
    // question for one asked again from an earlier run.
    Sequence = static_cast<uint8_t>(monotonic_ns() / 1000u);
    if (!AskVersion()) {
        NoAnswer();
    }
    if (!OurFirmware()) {
        OtherFirmware(device);
    }
    StartTiming();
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
