// The Web Worker's side of the page: the program runs in a Worker, and the
// page hands it keys and the serial line's bytes through memory they share.
// The Worker's script (web/src/worker.js) defines what these calls do; here
// they are the program's only way out to the page.
#pragma once

#include <cstdint>

// A count that the page raises whenever it has handed over something (a
// key, serial bytes, a change of the serial line): read it before looking,
// and give it to page_wait so that nothing handed over in between is missed.
uint32_t page_events();

// Waits until the page has handed over something since events was read, or
// until timeout_ms has passed (for ever when it is negative). What the
// program has written so far reaches the page first.
void page_wait(uint32_t events, int timeout_ms);

// How many key bytes the terminal has sent that were not yet taken.
int page_key_bytes();

// Takes up to n of the terminal's bytes, as one read of a terminal gives
// them; the number taken.
int page_take_key_bytes(uint8_t* bytes, int n);

// What the serial line to the board is doing, as the page says.
enum class PageSerialState : int {
    Closed = 0,   // not asked for, or being opened
    Open = 1,
    NoBoard = 2,  // no board was chosen, or it could not be opened
    Gone = 3,     // the board went away (unplugged) after it was opened
};

// Asks the page to open the board's serial line at baud (its own port, the
// one the user chose), and waits for the answer.
PageSerialState page_serial_open(unsigned long baud);
PageSerialState page_serial_state();

// Hands bytes to the page for the board.
void page_serial_write(const uint8_t* bytes, int n);

// How many of the board's bytes are waiting, and up to n of them taken.
int page_serial_bytes();
int page_serial_take(uint8_t* bytes, int n);
