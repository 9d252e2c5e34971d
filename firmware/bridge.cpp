// The bridge board's firmware: an ATmega328P at 16 MHz (Arduino Uno or
// Nano) between the PC's USB serial line and the GameBoy's link port. It
// clocks the GameBoy's serial line itself, bit by bit on three pins, timed
// by Timer 1, and takes the PC's commands as frames (bridge/protocol.h) at
// 1 Mbaud.
//
//   PD2 (Arduino D2)   clock        board to GameBoy, idles high
//   PD3 (Arduino D3)   data out     board to the GameBoy's serial in
//   PD4 (Arduino D4)   data in      the GameBoy's serial out to the board
//   PB5 (Arduino D13)  busy         high while a command runs (the board's LED)
//
// One bit, as the parallel cable moves it: the clock falls (the GameBoy
// drives its next bit) with the board's bit on data out, one phase later it
// rises (the GameBoy takes the board's bit), one phase later the board reads
// the GameBoy's bit. After the eighth bit the clock rests high for the gap,
// while the GameBoy's handler takes the byte and starts its port again.
//
// No interrupt is used: the board polls the serial line, into a ring of its
// own, while it waits for a frame and while it times the wire (in the gap
// after a byte, and once in the middle of each byte, so that the chip's
// two-byte receive FIFO never overruns), and feeds the ring to the frame
// decoder where it has time. While it listens, the stream to the PC goes out
// in the gaps too.
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <stdint.h>

namespace {

// The check byte (bridge/protocol.h) by a table in flash: frames are made in
// the gaps between two bytes on the wire and decoded as their bytes come,
// where a bit at a time takes too long.
struct CrcTable {
    uint8_t value[256];
};
constexpr CrcTable MakeCrcTable() {
    CrcTable t{};
    // bridge_crc8_add's steps, which a constant expression cannot call.
    for (unsigned i = 0; i < 256; i++) {
        uint8_t crc = static_cast<uint8_t>(i);
        for (int bit = 0; bit < 8; bit++) {
            crc = static_cast<uint8_t>((crc & 0x80u) != 0 ? (crc << 1) ^ 0x07u : crc << 1);
        }
        t.value[i] = crc;
    }
    return t;
}
const CrcTable Crc PROGMEM = MakeCrcTable();

[[gnu::always_inline]] inline uint8_t CrcAdd(uint8_t crc, uint8_t byte) {
    return pgm_read_byte(&Crc.value[static_cast<uint8_t>(crc ^ byte)]);
}

}  // namespace

#define BRIDGE_DECODER_CRC8_ADD CrcAdd
#include "bridge/protocol.h"

namespace {

constexpr uint8_t ClockPin = 1 << PD2;
constexpr uint8_t DataOutPin = 1 << PD3;
constexpr uint8_t DataInPin = 1 << PD4;
constexpr uint8_t BusyPin = 1 << PB5;

constexpr uint8_t Idle = BRIDGE_IDLE_BYTE;

// Timer 1 counts the CPU clock, 16 MHz: 62.5 ns a tick, around in 4 ms.
// A frame whose next byte does not come within two of its overflows (4 to
// 8 ms) is given up.
constexpr uint8_t FrameByteTimeoutOverflows = 2;

uint16_t phase_ticks;
uint16_t gap_ticks;
uint16_t next_edge = 0;

bridge_decoder request;
// The last answer, to send again when its question is asked again.
uint8_t answer[BRIDGE_FRAME_MAX_PAYLOAD];
uint8_t answer_length = 0;
uint8_t answer_status = 0;
// The last frame taken, to know it when it is asked again.
bool have_last = false;
uint8_t last_sequence, last_code, last_length, last_check;

void UartStart() {
    UCSR0A = 1 << U2X0;
    UBRR0 = 1;  // 16 MHz / (8 * (1 + 1)) = 1 Mbaud
    UCSR0C = (1 << UCSZ01) | (1 << UCSZ00);
    UCSR0B = (1 << RXEN0) | (1 << TXEN0);
}

// What came from the PC and is not yet decoded, and what goes to it and is
// not yet sent.
constexpr uint8_t RxRingSize = 128;
constexpr uint8_t TxRingSize = 128;
uint8_t rx_ring[RxRingSize];
uint8_t rx_in = 0, rx_out = 0;
uint8_t tx_ring[TxRingSize];
uint8_t tx_in = 0, tx_out = 0;

// Takes a byte waiting in the receiver, if any, into the ring.
[[gnu::always_inline]] inline void PollReceive() {
    if ((UCSR0A & (1 << RXC0)) != 0) {
        const uint8_t byte = UDR0;
        rx_ring[rx_in] = byte;
        rx_in = static_cast<uint8_t>((rx_in + 1) & (RxRingSize - 1));
#ifdef BRIDGE_SLOW_RECEIVE_TICKS
        // A board that cannot keep up: it dawdles after each byte, longer
        // than two bytes take on the line, as a firmware that did too much
        // there would.
        const uint16_t from = TCNT1;
        while (static_cast<uint16_t>(TCNT1 - from) < BRIDGE_SLOW_RECEIVE_TICKS) {
        }
#endif
    }
}

// Both ways: the receiver into its ring, the next byte of the other ring to
// the transmitter when it has room.
[[gnu::always_inline]] inline void PollLine() {
    PollReceive();
    if (tx_in != tx_out && (UCSR0A & (1 << UDRE0)) != 0) {
        UDR0 = tx_ring[tx_out];
        tx_out = static_cast<uint8_t>((tx_out + 1) & (TxRingSize - 1));
    }
}

bool Received() {
    return rx_in != rx_out;
}

uint8_t NextReceived() {
    const uint8_t byte = rx_ring[rx_out];
    rx_out = static_cast<uint8_t>((rx_out + 1) & (RxRingSize - 1));
    return byte;
}

uint8_t TxRoom() {
    return static_cast<uint8_t>(TxRingSize - 1 - ((tx_in - tx_out) & (TxRingSize - 1)));
}

// Queues a byte to the PC, waiting for room.
void Transmit(uint8_t byte) {
    PollLine();
    while (TxRoom() == 0) {
        PollLine();
    }
    tx_ring[tx_in] = byte;
    tx_in = static_cast<uint8_t>((tx_in + 1) & (TxRingSize - 1));
}

// A byte into the ring to the PC, which has room for it.
[[gnu::always_inline]] inline void Queue(uint8_t byte) {
    tx_ring[tx_in] = byte;
    tx_in = static_cast<uint8_t>((tx_in + 1) & (TxRingSize - 1));
}

// A frame to the PC, queued; at once when the ring has room for it all.
void TransmitFrame(uint8_t sequence, uint8_t code, const uint8_t* payload, uint8_t length) {
    if (TxRoom() >= length + BRIDGE_FRAME_OVERHEAD) {
        Queue(BRIDGE_SYNC);
        Queue(length);
        Queue(sequence);
        Queue(code);
        uint8_t crc = CrcAdd(CrcAdd(CrcAdd(0, length), sequence), code);
        for (uint8_t i = 0; i < length; i++) {
            PollReceive();
            Queue(payload[i]);
            crc = CrcAdd(crc, payload[i]);
        }
        Queue(crc);
        return;
    }
    Transmit(BRIDGE_SYNC);
    Transmit(length);
    Transmit(sequence);
    Transmit(code);
    uint8_t crc = CrcAdd(CrcAdd(CrcAdd(0, length), sequence), code);
    for (uint8_t i = 0; i < length; i++) {
        Transmit(payload[i]);
        crc = CrcAdd(crc, payload[i]);
    }
    Transmit(crc);
}

// The timer, whole or its low byte: a byte's phases, when short, are timed
// on the low byte alone, which takes fewer cycles between two edges.
template <typename Tick>
[[gnu::always_inline]] inline Tick Now();
template <>
[[gnu::always_inline]] inline uint16_t Now<uint16_t>() {
    return TCNT1;
}
template <>
[[gnu::always_inline]] inline uint8_t Now<uint8_t>() {
    return TCNT1L;
}

// Waits until the time edge and returns the time it is then: the next
// phase is counted from the edge as it was made, so that none is shorter
// than set however long the code between two edges takes.
template <typename Tick>
struct SignedTick;
template <>
struct SignedTick<uint8_t> {
    using type = int8_t;
};
template <>
struct SignedTick<uint16_t> {
    using type = int16_t;
};

template <typename Tick>
[[gnu::always_inline]] inline Tick WaitUntil(Tick edge) {
    using Signed = typename SignedTick<Tick>::type;
    Tick now;
    do {
        now = Now<Tick>();
    } while (static_cast<Signed>(static_cast<Tick>(now - edge)) < 0);
    return now;
}

// The same wait, with the serial line served meanwhile: for the gap after a
// byte, where the time is long. Done a tick late at most by the line.
uint16_t WaitServingLine(uint16_t edge) {
    uint16_t now;
    for (;;) {
        PollLine();
        now = TCNT1;
        if (static_cast<int16_t>(static_cast<uint16_t>(now - edge)) >= 0) {
            return now;
        }
    }
}

// The eight bits of a byte, from the time start on, each phase `phase`
// ticks; returns the byte received and leaves *last_rise at the time of
// its last rising edge.
template <typename Tick>
[[gnu::always_inline]] inline uint8_t Bits(uint8_t out, uint16_t start, uint16_t phase, uint16_t* last_rise) {
    const Tick step = static_cast<Tick>(phase);
    Tick edge = static_cast<Tick>(start);
    uint16_t rise16 = start;
    uint8_t in = 0;
    const uint8_t rest = static_cast<uint8_t>(PORTD & ~(ClockPin | DataOutPin));
    // The next bit's pins are worked out in the low phase, which has the
    // time for it, so that the high phase holds as little code as the low.
    uint8_t low = static_cast<uint8_t>(rest | ((out & 0x80) != 0 ? DataOutPin : 0));
    for (uint8_t bit = 0; bit < 8; bit++) {
        edge = WaitUntil<Tick>(edge);
        const uint8_t pins = PIND;
        PORTD = low;
        const uint8_t high = static_cast<uint8_t>(low | ClockPin);
        out = static_cast<uint8_t>(out << 1);
        low = static_cast<uint8_t>(rest | ((out & 0x80) != 0 ? DataOutPin : 0));
        if (bit != 0) {
            in = static_cast<uint8_t>((in << 1) | ((pins & DataInPin) != 0 ? 1 : 0));
        }
        edge = WaitUntil<Tick>(static_cast<Tick>(edge + step));
        PORTD = high;
        if (bit == 7) {
            rise16 = TCNT1;
        } else if ((bit & 1) != 0) {
            // Every other bit: the receiver's FIFO has room for what the
            // serial line brings meanwhile.
            PollReceive();
        }
        edge = static_cast<Tick>(edge + step);
    }
    WaitUntil<Tick>(edge);
    in = static_cast<uint8_t>((in << 1) | ((PIND & DataInPin) != 0 ? 1 : 0));
    *last_rise = rise16;
    return in;
}

// One byte each way; out of step, one extra clock pulse goes first. The
// GameBoy's bit is read one phase after the rising edge, just before the
// next falling one.
//
// Out of step, every phase lasts the gap. The GameBoy takes no pulse from
// the end of its byte until its handler has started the port again: at a
// fast clock it would miss the rest of the exchange, begin each byte afresh
// with the extra pulse, and its framing would never move against the
// board's. With phases as long as that re-arm it misses none, and each
// extra pulse moves its framing one bit, as the lock's search needs.
constexpr uint16_t SetUpTicks = 150;

uint8_t Exchange(uint8_t out, bool out_of_step) {
    const uint16_t phase = out_of_step ? (gap_ticks > phase_ticks ? gap_ticks : phase_ticks) : phase_ticks;
    // The line is served until shortly before the byte's time, so that its
    // first edge comes on time after the code that sets the byte up.
    WaitServingLine(static_cast<uint16_t>(next_edge - SetUpTicks));
    uint16_t edge = next_edge;
    const uint16_t now = TCNT1;
    if (static_cast<int16_t>(static_cast<uint16_t>(now - edge)) > 0) {
        edge = now;  // late already
    }
    if (out_of_step) {
        WaitUntil<uint16_t>(edge);
        PORTD &= static_cast<uint8_t>(~ClockPin);
        edge = WaitUntil<uint16_t>(static_cast<uint16_t>(edge + phase));
        PORTD |= ClockPin;
        edge = static_cast<uint16_t>(edge + phase);
    }
    uint16_t last_rise;
    const uint8_t in = phase < 100 ? Bits<uint8_t>(out, edge, phase, &last_rise)
                                   : Bits<uint16_t>(out, edge, phase, &last_rise);
    // The gap counts from the byte's last edge, as the GameBoy's re-arm does.
    next_edge = static_cast<uint16_t>(last_rise + (gap_ticks > phase ? gap_ticks : phase));
    return in;
}

uint16_t Word(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// A time in ticks that is never shorter than ns: a phase is counted from a
// reading of the timer that may stand up to a tick late.
uint16_t Ticks(uint16_t ns) {
    return static_cast<uint16_t>((static_cast<uint32_t>(ns) * 16 + 999) / 1000 + 1);
}

uint16_t GapTicks(uint16_t us) {
    return static_cast<uint16_t>((us < BRIDGE_GAP_MAX_US ? us : BRIDGE_GAP_MAX_US) * 16u + 1);
}

// The commands: each writes its answer's payload at out and returns its
// status; *length is the payload's length.
uint8_t Version(uint8_t* out, unsigned* length) {
    const char* magic = BRIDGE_MAGIC;
    for (unsigned i = 0; i < BRIDGE_MAGIC_LENGTH; i++) {
        out[i] = static_cast<uint8_t>(magic[i]);
    }
#ifdef BRIDGE_ANSWER_PROTOCOL
    // A board that names another protocol, as one with an older firmware
    // of ours does: for the tests of the PC refusing it.
    out[BRIDGE_MAGIC_LENGTH] = BRIDGE_ANSWER_PROTOCOL;
#else
    out[BRIDGE_MAGIC_LENGTH] = BRIDGE_PROTOCOL_VERSION;
#endif
    *length = BRIDGE_MAGIC_LENGTH + 1;
    return BRIDGE_STATUS_OK;
}

uint8_t Timing(const uint8_t* in, unsigned in_length) {
    if (in_length != 4) {
        return BRIDGE_STATUS_BAD_PAYLOAD;
    }
    phase_ticks = Ticks(Word(in));
    gap_ticks = GapTicks(Word(in + 2));
    return BRIDGE_STATUS_OK;
}

uint8_t ExchangeBlock(const uint8_t* in, unsigned in_length, uint8_t* out, unsigned* length) {
    if (in_length < 1) {
        return BRIDGE_STATUS_BAD_PAYLOAD;
    }
    const bool out_of_step = (in[0] & BRIDGE_EXCHANGE_OUT_OF_STEP) != 0;
    if ((in[0] & BRIDGE_EXCHANGE_IDLE) != 0) {
        if (in_length != 2 || in[1] > BRIDGE_FRAME_MAX_PAYLOAD) {
            return BRIDGE_STATUS_BAD_PAYLOAD;
        }
        for (unsigned i = 0; i < in[1]; i++) {
            out[i] = Exchange(Idle, out_of_step);
        }
        *length = in[1];
        return BRIDGE_STATUS_OK;
    }
    for (unsigned i = 1; i < in_length; i++) {
        out[i - 1] = Exchange(in[i], out_of_step);
    }
    *length = in_length - 1;
    return BRIDGE_STATUS_OK;
}

// Listening: the keys the PC has handed over and the board has not sent,
// each code with whether the next one belongs to the same key.
uint8_t held_codes[BRIDGE_KEYS_HELD];
uint8_t held_joined[BRIDGE_KEYS_HELD];
uint16_t held_bound[BRIDGE_KEYS_HELD];
uint8_t held_first = 0, held_count = 0;
uint8_t keys_taken = 0;

// A key frame from the PC, while listening: taken when it is the next one
// and fits, else dropped (the PC sends it again).
void TakeKey(bool hold) {
    if (request.length <= BRIDGE_KEY_HEADER || request.payload[0] != keys_taken) {
        return;
    }
    const uint8_t codes = static_cast<uint8_t>(request.length - BRIDGE_KEY_HEADER);
    if (codes > BRIDGE_KEYS_HELD - held_count) {
        return;
    }
    const bool joined = (request.payload[1] & BRIDGE_KEY_JOINED) != 0;
    keys_taken = static_cast<uint8_t>(keys_taken + (joined ? 1 : codes));
    if (!hold) {
        return;  // the framing was lost: taken, never sent
    }
    const uint16_t bound = Word(request.payload + 2);
    for (uint8_t i = 0; i < codes; i++) {
        PollReceive();
        const uint8_t at = static_cast<uint8_t>((held_first + held_count) % BRIDGE_KEYS_HELD);
        held_codes[at] = request.payload[BRIDGE_KEY_HEADER + i];
        held_joined[at] = joined && i + 1 < codes;
        held_bound[at] = bound;
        held_count++;
    }
}

// The stream frame being filled: its header, then what was received.
uint8_t stream[BRIDGE_STREAM_HEADER + BRIDGE_STREAM_FULL + 6];
uint8_t stream_length = BRIDGE_STREAM_HEADER;

void StreamPut(uint8_t byte) {
    stream[stream_length++] = byte;
}

// The exchanges with a frame half received and no byte of it: some 5 ms.
constexpr uint8_t StaleExchanges = 100;

// Sends the stream frame filled so far, with the idle run under way.
void SendStream(uint8_t sequence, uint8_t* frame_number, uint8_t keys_done, uint8_t* idle_run) {
    if (*idle_run != 0) {
        StreamPut(Idle);
        StreamPut(*idle_run);
        *idle_run = 0;
    }
    stream[0] = (*frame_number)++;
    stream[1] = keys_taken;
    stream[2] = keys_done;
    TransmitFrame(sequence, BRIDGE_STATUS_STREAM, stream, stream_length);
    stream_length = BRIDGE_STREAM_HEADER;
}

// Exchanges idle bytes and the keys handed over, streaming the answers,
// until a frame other than a key comes: true with it in request, false when
// the PC has said nothing for too long.
bool Listen(uint8_t sequence) {
    uint16_t ack_bound = 0;
    held_first = 0;
    held_count = 0;
    keys_taken = 0;
    uint8_t keys_done = 0;
    uint8_t frame_number = 0;
    bool hold = true;           // false once the framing was lost
    bool in_key = false;        // the code sent was not the key's last
    uint8_t due = 0;            // the acknowledgements the key sent waits for
    uint16_t waited = 0;
    uint8_t idle_run = 0;
    uint8_t since_frame = 0;
    uint16_t quiet = 0;
    uint8_t stale = 0;
    stream_length = BRIDGE_STREAM_HEADER;
    bridge_decoder_reset(&request);
    for (;;) {
        uint8_t out = Idle;
        bool sent = false;
        bool attention = false;
        if (held_count > 0 && (due == 0 || in_key)) {
            out = held_codes[held_first];
            ack_bound = held_bound[held_first];
            attention = !in_key && held_joined[held_first] == 0 && out == BRIDGE_ATTENTION_BYTE;
            in_key = held_joined[held_first] != 0;
            held_first = static_cast<uint8_t>((held_first + 1) % BRIDGE_KEYS_HELD);
            held_count--;
            sent = true;
        }
        const uint8_t a = Exchange(out, false);
        PollReceive();
        const uint8_t was_due = due;
        due = bridge_key_wait(due, sent, attention, ack_bound, a, &waited);
        if ((sent || was_due > 0) && due == 0 && !in_key) {
            keys_done++;
        }
        if (a > Idle) {
            hold = false;
            held_count = 0;
        }
        if (a == Idle) {
            if (++idle_run == 255) {
                StreamPut(Idle);
                StreamPut(idle_run);
                idle_run = 0;
            }
        } else {
            if (idle_run != 0) {
                StreamPut(Idle);
                StreamPut(idle_run);
                idle_run = 0;
            }
            StreamPut(a);
        }
        const bool ending = ++quiet == BRIDGE_LISTEN_QUIET_EXCHANGES;
        if (++since_frame >= BRIDGE_STREAM_EVERY || stream_length >= BRIDGE_STREAM_HEADER + BRIDGE_STREAM_FULL ||
            ending) {
            SendStream(sequence, &frame_number, keys_done, &idle_run);
            since_frame = 0;
        }
        if (ending) {
            return false;
        }
        // The rest of the gap: the line served, and what came from the PC
        // decoded, until the next byte's time. A frame half received whose
        // next byte does not come for a while is given up.
        bool other = false;
        bool fed = false;
        for (;;) {
            PollLine();
            if (static_cast<int16_t>(static_cast<uint16_t>(TCNT1 - (next_edge - SetUpTicks))) >= 0) {
                break;
            }
            if (Received()) {
                fed = true;
                if (bridge_decoder_feed(&request, NextReceived()) == 1) {
                    quiet = 0;
                    if (request.code != BRIDGE_CMD_KEY) {
                        other = true;
                        break;
                    }
                    TakeKey(hold);
                    bridge_decoder_reset(&request);
                }
            }
        }
        if (fed || !bridge_decoder_busy(&request)) {
            stale = 0;
        } else if (++stale == StaleExchanges) {
            bridge_decoder_reset(&request);
        }
        if (other) {
            SendStream(sequence, &frame_number, keys_done, &idle_run);
            return true;
        }
    }
}

// Waits for a frame that passes its check.
void Receive() {
    bridge_decoder_reset(&request);
    uint8_t overflows = 0;
    for (;;) {
        PollLine();
        PollReceive();
        if (Received()) {
            if (bridge_decoder_feed(&request, NextReceived()) == 1) {
                return;
            }
            overflows = 0;
        } else if ((TIFR1 & (1 << TOV1)) != 0) {
            TIFR1 = 1 << TOV1;
            if (bridge_decoder_busy(&request) && ++overflows > FrameByteTimeoutOverflows) {
                bridge_decoder_reset(&request);
            }
        }
    }
}

// Sends the answer to the request, and waits until it has gone.
void Send() {
    TransmitFrame(request.sequence, answer_status, answer, answer_length);
    while (tx_in != tx_out) {
        PollLine();
    }
}

void Answer() {
    uint8_t* payload = answer;
    unsigned length = 0;
    uint8_t status;
    next_edge = static_cast<uint16_t>(TCNT1 + 2);
    switch (request.code) {
        case BRIDGE_CMD_VERSION:
            status = Version(payload, &length);
            break;
        case BRIDGE_CMD_TIMING:
            status = Timing(request.payload, request.length);
            break;
        case BRIDGE_CMD_EXCHANGE:
            status = ExchangeBlock(request.payload, request.length, payload, &length);
            break;
        case BRIDGE_CMD_STOP:
        case BRIDGE_CMD_KEY:  // a key that came after its stream ended
            status = BRIDGE_STATUS_OK;
            break;
        default:
            status = BRIDGE_STATUS_UNKNOWN_COMMAND;
            break;
    }
    answer_status = status;
    answer_length = static_cast<uint8_t>(length);
}

}  // namespace

int main() {
    // The clock high before it is driven, so that it never pulses at power-on;
    // data in without its pull-up: the GameBoy drives it.
    PORTD = ClockPin;
    DDRD = ClockPin | DataOutPin;
    DDRB = BusyPin;
    TCCR1A = 0;
    TCCR1B = 1 << CS10;  // the CPU clock
    phase_ticks = Ticks(BRIDGE_DEFAULT_PHASE_NS);
    gap_ticks = GapTicks(BRIDGE_DEFAULT_GAP_US);
    UartStart();
    bool have_request = false;  // a frame that ended listening waits to be taken
    for (;;) {
        if (!have_request) {
            PORTB &= static_cast<uint8_t>(~BusyPin);
            Receive();
            PORTB |= BusyPin;
        }
        have_request = false;
        if (request.code == BRIDGE_CMD_LISTEN) {
            // Never answered but by its stream: asked again, it listens
            // again.
            have_last = false;
            next_edge = static_cast<uint16_t>(TCNT1 + 2);
            have_request = Listen(request.sequence);
            continue;
        }
        const bool again = have_last && request.sequence == last_sequence && request.code == last_code &&
                           request.length == last_length && request.crc == last_check;
        if (!again) {
            Answer();
            have_last = true;
            last_sequence = request.sequence;
            last_code = request.code;
            last_length = request.length;
            last_check = request.crc;
        }
        Send();
    }
}
