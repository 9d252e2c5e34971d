// Turns the bytes a terminal sends for the keys into the key codes of the PC
// keyboard, as getch hands them out.
//
// A plain byte is one key code as it stands, except Backspace (127), which
// gives 8 as on the PC, and NUL (Ctrl-@), which gives the PC's extended code
// 3. A key that the terminal sends as an escape sequence gives the PC's two
// codes: 0, then the key's extended code (see ExtendedKey). Sequences for keys
// that the PC has no code for, and sequences that are not keys at all, give
// nothing: they are swallowed whole.
//
// Telling the ESC key from the start of a sequence: a terminal writes a whole
// sequence at once, so it arrives in one read. An ESC that ends a read is the
// ESC key. An ESC followed in the same read by a printable byte other than
// '[' and 'O', or by Backspace, is the terminal's Alt and that key: it gives
// the PC's extended code for it (Alt-x gives 0 and 45), or nothing when the
// PC has none, so that Alt never ends a wait as ESC would. An ESC followed by
// any other control byte is the ESC key, then that byte. A read that ends inside a sequence leaves the decoder
// waiting for the rest; the reader gives it a short time and then calls
// abandon(), which drops the incomplete sequence.
//
// The decoder keeps only a few integers of state and never allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The PC keyboard's extended codes of the keys that terminals send as escape
// sequences.
enum ExtendedKey : uint8_t {
    KeyShiftTab = 15,
    KeyF1 = 59,  // F1 to F10 are 59 to 68
    KeyHome = 71,
    KeyUp = 72,
    KeyPageUp = 73,
    KeyLeft = 75,
    KeyRight = 77,
    KeyEnd = 79,
    KeyDown = 80,
    KeyPageDown = 81,
    KeyInsert = 82,
    KeyDelete = 83,
    KeyF11 = 133,
    KeyF12 = 134,
};

// The extended code the PC gives for Ctrl-@ (a NUL byte from the terminal).
inline constexpr uint8_t KeyCtrlAt = 3;

class KeyDecoder {
public:
    // The most key codes one call of feed() can give for count bytes: a byte
    // gives at most two (NUL gives 0 and 3; the last byte of a sequence gives
    // 0 and the key's code), and an ESC left pending from the read before
    // adds one more.
    static constexpr size_t max_codes(size_t count) { return 2 * count + 1; }

    // Decodes the bytes of one read, in order, writing the key codes to out;
    // returns how many it wrote. out must hold max_codes(bytes.size()).
    size_t feed(std::span<const uint8_t> bytes, std::span<uint8_t> out);

    // The read whose bytes were fed last has ended: an ESC left pending at its
    // end is the ESC key, written to out (which must hold one code). Returns
    // the number of codes written, 0 or 1. A reader that filled its whole
    // buffer may leave this out, since the rest of a sequence may already be
    // waiting; it calls this once no more bytes are waiting.
    size_t end_of_read(std::span<uint8_t> out);

    // True while the bytes fed so far end inside an escape sequence.
    bool inside_sequence() const;

    // True while an ESC ends the bytes fed so far and end_of_read() has not yet
    // been called.
    bool escape_pending() const { return state_ == State::Escape; }

    // The rest of the sequence did not come: forgets the incomplete sequence.
    void abandon();

private:
    enum class State : uint8_t {
        Ground,          // between keys
        Escape,          // after ESC
        ControlSequence, // after ESC [, and its parameters
        ConsoleFunction, // after ESC [ [ (the Linux console's F1 to F5)
        SingleShift,     // after ESC O, and its parameters
    };

    // Handles one byte; returns the number of codes written to out.
    size_t step(uint8_t byte, uint8_t* out);
    // Handles a byte inside ESC [ ... or ESC O ...
    size_t step_parameters(uint8_t byte, uint8_t* out);
    // The byte that ends a sequence: the key's codes, if it is a known key.
    size_t finish(uint8_t final_byte, uint8_t* out);
    void start_parameters(State state);

    State state_ = State::Ground;
    // The first numeric parameter of the sequence (0 when it has none), and
    // whether anything but digits and ';' came before the final byte.
    uint16_t first_parameter_ = 0;
    bool in_first_parameter_ = true;
    bool unusual_ = false;
};
