/* The framed byte protocol between the PC and the bridge board: one header
 * for both sides (the board's firmware in C++ without a standard library,
 * and the PC's program), so it holds only plain C: fixed sizes, codes, the
 * check byte and a frame decoder fed one byte at a time.
 *
 * A frame, in either direction:
 *   Sync (A5h)  length  sequence  code  payload (length bytes)  check
 * code is the command (PC to board) or the status (board to PC); check is
 * the CRC-8 (polynomial 07h, start 0) of length, sequence, code and payload.
 * A frame whose check fails, or whose length is above FrameMaxPayload, is
 * not taken: the decoder drops it and hunts for the next sync byte.
 *
 * The board answers each command once, with the command's sequence number.
 * A frame identical to the last one taken (same sequence, code, payload) is
 * a question asked again because its answer was lost: the board sends the
 * same answer again and does not run the command twice. So the PC asks for
 * a lost answer by sending the same frame again, and never guesses it.
 */
#ifndef RAVLO_BRIDGE_PROTOCOL_H
#define RAVLO_BRIDGE_PROTOCOL_H

#include <stdint.h>

#define BRIDGE_SYNC 0xA5u
#define BRIDGE_FRAME_MAX_PAYLOAD 250u
/* Sync, length, sequence, code and check around the payload. */
#define BRIDGE_FRAME_OVERHEAD 5u
#define BRIDGE_FRAME_MAX (BRIDGE_FRAME_MAX_PAYLOAD + BRIDGE_FRAME_OVERHEAD)

/* The serial line's rate: 16 MHz, U2X, UBRR 1. */
#define BRIDGE_BAUD 1000000ul

/* The wire's timing until the PC sets it: a clock phase of 1 us (the
 * GameBoy takes an external clock up to 500 kHz, phases of 1 us, as -g
 * gives them; the board's code between two edges makes each a little
 * longer, never shorter), and a rest of 36 us after a byte's last edge, for
 * the interpreter's serial handler to take the byte and start the port
 * again. */
#define BRIDGE_DEFAULT_PHASE_NS 1000u
#define BRIDGE_DEFAULT_GAP_US 36u
/* The longest gap the board times: a wait on its timer, which goes round
 * in 4 ms, may be half of that. */
#define BRIDGE_GAP_MAX_US 2000u

/* The firmware's identity, the answer to BRIDGE_CMD_VERSION: these eight
 * bytes, then the protocol version. A board whose version differs runs
 * another firmware. */
#define BRIDGE_MAGIC "ravlo-br"
#define BRIDGE_MAGIC_LENGTH 8u
#define BRIDGE_PROTOCOL_VERSION 2u

/* Commands, PC to board. */
enum {
    /* no payload; answers the magic and the protocol version */
    BRIDGE_CMD_VERSION = 0x01,
    /* phase in ns (16 bits, low byte first), gap after a byte's last edge in
     * us (16 bits, at most BRIDGE_GAP_MAX_US: more is taken as that);
     * no answer payload */
    BRIDGE_CMD_TIMING = 0x02,
    /* flags (bit 0: out of step, one extra clock pulse ahead of every byte;
     * bit 1: idle, see below), then the bytes to send; answers the bytes
     * received, one for each. With the idle flag the payload is the flags
     * and a count, and that many idle bytes (80h) are sent. */
    BRIDGE_CMD_EXCHANGE = 0x03,
    /* The board listens: it exchanges idle bytes (in step) one after the
     * other at the gap set, for as long as no other command than
     * BRIDGE_CMD_KEY comes, and streams what it receives to the PC in
     * frames of status BRIDGE_STATUS_STREAM with the command's sequence
     * (see below); that stream is the command's only answer. No payload.
     * After sending a key the board sends the next one when the key's 01h
     * has come back (the answer to the key's own exchange counts) or, with
     * a bound other than 0, after that many exchanges without it; the
     * codes of one key go in exchanges in a row. A byte above 80h (lost framing) makes the
     * board drop the keys it holds and send no more until it listens
     * again. Any command but a key ends the stream (its last frame sent
     * first) and is then taken as usual. A board that hears nothing from
     * the PC for BRIDGE_LISTEN_QUIET_EXCHANGES exchanges stops listening. */
    BRIDGE_CMD_LISTEN = 0x04,
    /* While listening: the first key's number (the count of keys taken so
     * far, modulo 256), flags (bit 0: the codes are one key, sent in
     * exchanges in a row and acknowledged once; else each code is a key of
     * its own, numbered on from the first), the
     * acknowledgement bound (16 bits, 0 for none), then the codes. A key
     * whose number is not the next one, or that does not fit in what the
     * board holds, is dropped: the PC sends it again. Without codes it only
     * tells the board that the PC is still there (its bound is then any
     * count, so that two of them differ). Nothing is answered but
     * the stream's own counts of keys. */
    BRIDGE_CMD_KEY = 0x05,
    /* no payload: ends listening; answers nothing, after the stream's last
     * frame */
    BRIDGE_CMD_STOP = 0x06
};

/* Statuses, board to PC. */
enum {
    BRIDGE_STATUS_OK = 0x00,
    BRIDGE_STATUS_UNKNOWN_COMMAND = 0x01,
    BRIDGE_STATUS_BAD_PAYLOAD = 0x02,
    /* A frame of the listening stream: its number (modulo 256, from 0, so
     * that the PC tells a frame lost), the count of keys taken and the count
     * of keys done (sent and acknowledged, or past the bound), each modulo
     * 256, then the bytes received in order, except that a run of idle
     * bytes is written as 80h and the run's length (1 to 255). */
    BRIDGE_STATUS_STREAM = 0x10
};

/* The GameBoy's acknowledgement and the attention byte, as the board paces
 * keys by them. */
#define BRIDGE_ACK_BYTE 0x01u
#define BRIDGE_ATTENTION_BYTE 0x40u

/* How a key waits, exchange by exchange, on the board as on the PC's own
 * cable: the acknowledgements it still waits for (due), after the exchange
 * that sent one of its codes (sent) or another, that received a. A key
 * waits for one 01h. The attention byte alone, typed with a bound (the
 * terminal's "@"), waits for two unless its echo comes first: an
 * interpreter that takes it as attention answers 01h at once and 01h again
 * when it is ready for the next key. With a bound, each wait for a 01h ends
 * after that many exchanges without one (*waited counts them). The next key
 * goes when nothing is due. */
static inline uint8_t bridge_key_wait(uint8_t due, int sent, int attention, uint16_t ack_bound, uint8_t a,
                                      uint16_t* waited) {
    if (sent) {
        due = (uint8_t)(attention && ack_bound != 0 ? 2 : 1);
        *waited = 0;
    }
    if (due == 2 && a == BRIDGE_ATTENTION_BYTE) {
        due = 1; /* its echo: the "@" was taken as a key */
    }
    if (due > 0) {
        if (a == BRIDGE_ACK_BYTE) {
            due--;
            *waited = 0;
        }
        if (due > 0 && ack_bound != 0 && ++*waited >= ack_bound) {
            due = 0;
        }
    }
    return due;
}

#define BRIDGE_EXCHANGE_OUT_OF_STEP 0x01u
#define BRIDGE_EXCHANGE_IDLE 0x02u
#define BRIDGE_IDLE_BYTE 0x80u
#define BRIDGE_KEY_JOINED 0x01u
/* Header bytes of a key frame and of a stream frame. */
#define BRIDGE_KEY_HEADER 4u
#define BRIDGE_STREAM_HEADER 3u
/* The most codes the board holds that it has not sent yet. */
#define BRIDGE_KEYS_HELD 128u
/* A stream frame goes to the PC once it holds this many bytes received,
 * or after this many exchanges. */
#define BRIDGE_STREAM_FULL 24u
#define BRIDGE_STREAM_EVERY 16u
#define BRIDGE_LISTEN_QUIET_EXCHANGES 65535u

/* The decoder's step of the check byte: bridge_crc8_add unless the includer
 * names a function of its own that gives the same (the firmware's, by a
 * table, where a bit at a time takes too long to keep up with the line). */
#ifndef BRIDGE_DECODER_CRC8_ADD
#define BRIDGE_DECODER_CRC8_ADD bridge_crc8_add
#endif

static inline uint8_t bridge_crc8_add(uint8_t crc, uint8_t byte) {
    crc = (uint8_t)(crc ^ byte);
    for (uint8_t bit = 0; bit < 8; bit++) {
        crc = (uint8_t)((crc & 0x80u) ? (uint8_t)(crc << 1) ^ 0x07u : (uint8_t)(crc << 1));
    }
    return crc;
}

/* Writes the frame into out (room for BRIDGE_FRAME_MAX bytes); returns its
 * length, or 0 when the payload is too long. */
static inline unsigned bridge_frame_encode(uint8_t sequence, uint8_t code, const uint8_t* payload,
                                           unsigned length, uint8_t* out) {
    if (length > BRIDGE_FRAME_MAX_PAYLOAD) {
        return 0;
    }
    out[0] = BRIDGE_SYNC;
    out[1] = (uint8_t)length;
    out[2] = sequence;
    out[3] = code;
    uint8_t crc = 0;
    crc = bridge_crc8_add(crc, out[1]);
    crc = bridge_crc8_add(crc, out[2]);
    crc = bridge_crc8_add(crc, out[3]);
    for (unsigned i = 0; i < length; i++) {
        out[4 + i] = payload[i];
        crc = bridge_crc8_add(crc, payload[i]);
    }
    out[4 + length] = crc;
    return length + BRIDGE_FRAME_OVERHEAD;
}

/* A frame being received. */
struct bridge_decoder {
    uint8_t state; /* 0 hunting sync, 1 length, 2 sequence, 3 code, 4 payload, 5 check */
    uint8_t length;
    uint8_t sequence;
    uint8_t code;
    uint8_t crc;
    uint8_t filled;
    uint8_t payload[BRIDGE_FRAME_MAX_PAYLOAD];
};

static inline void bridge_decoder_reset(struct bridge_decoder* d) {
    d->state = 0;
}

/* Whether a frame is under way (a byte after the sync has been taken). */
static inline int bridge_decoder_busy(const struct bridge_decoder* d) {
    return d->state != 0;
}

/* Feeds one byte. Returns 1 when it completed a frame that passed its check
 * (its fields are then in d), -1 when it completed one that failed (dropped),
 * 0 otherwise. */
static inline int bridge_decoder_feed(struct bridge_decoder* d, uint8_t byte) {
    switch (d->state) {
        case 0:
            if (byte == BRIDGE_SYNC) {
                d->state = 1;
                d->crc = 0;
            }
            return 0;
        case 1:
            if (byte > BRIDGE_FRAME_MAX_PAYLOAD) {
                d->state = 0;
                return -1;
            }
            d->length = byte;
            d->crc = BRIDGE_DECODER_CRC8_ADD(d->crc, byte);
            d->state = 2;
            return 0;
        case 2:
            d->sequence = byte;
            d->crc = BRIDGE_DECODER_CRC8_ADD(d->crc, byte);
            d->state = 3;
            return 0;
        case 3:
            d->code = byte;
            d->crc = BRIDGE_DECODER_CRC8_ADD(d->crc, byte);
            d->filled = 0;
            d->state = d->length == 0 ? 5 : 4;
            return 0;
        case 4:
            d->payload[d->filled++] = byte;
            d->crc = BRIDGE_DECODER_CRC8_ADD(d->crc, byte);
            if (d->filled == d->length) {
                d->state = 5;
            }
            return 0;
        default:
            d->state = 0;
            return byte == d->crc ? 1 : -1;
    }
}

#endif
