/*
 * Carries the program's calls out to JavaScript: a page_ function hands its arguments to an EM_JS
 * stub, which runs a method of the Worker's ravloPage object. No state is kept here. A buffer
 * crosses as its address and a count, with HEAPU8, the view of the program's memory, in which the
 * address is an index.
 */
#include "platform/web/page_channel.h"

#include <emscripten.h>

// Each call goes to the Worker's script, which keeps the shared memory.

EM_JS(uint32_t, JsEvents, (), { return ravloPage.events(); });
EM_JS(void, JsWait, (uint32_t events, int timeout_ms), { ravloPage.wait(events, timeout_ms); });
EM_JS(int, JsKeyBytes, (), { return ravloPage.keyBytes(); });
EM_JS(int, JsTakeKeyBytes, (uint8_t * bytes, int n), { return ravloPage.takeKeyBytes(HEAPU8, bytes, n); });
// A double holds any 32-bit baud exactly, where an int would turn one above 2147483647 negative.
EM_JS(int, JsSerialOpen, (double baud), { return ravloPage.serialOpen(baud); });
EM_JS(int, JsSerialState, (), { return ravloPage.serialState(); });
EM_JS(void, JsSerialWrite, (const uint8_t* bytes, int n), { ravloPage.serialWrite(HEAPU8, bytes, n); });
EM_JS(int, JsSerialBytes, (), { return ravloPage.serialBytes(); });
EM_JS(int, JsSerialTake, (uint8_t * bytes, int n), { return ravloPage.serialTake(HEAPU8, bytes, n); });

uint32_t page_events() {
    return JsEvents();
}

void page_wait(uint32_t events, int timeout_ms) {
    JsWait(events, timeout_ms);
}

int page_key_bytes() {
    return JsKeyBytes();
}

int page_take_key_bytes(uint8_t* bytes, int n) {
    return JsTakeKeyBytes(bytes, n);
}

PageSerialState page_serial_open(unsigned long baud) {
    // The cast checks nothing, so the script's numbers must stay those of PageSerialState.
    return static_cast<PageSerialState>(JsSerialOpen(static_cast<double>(baud)));
}

PageSerialState page_serial_state() {
    return static_cast<PageSerialState>(JsSerialState());
}

void page_serial_write(const uint8_t* bytes, int n) {
    JsSerialWrite(bytes, n);
}

int page_serial_bytes() {
    return JsSerialBytes();
}

int page_serial_take(uint8_t* bytes, int n) {
    return JsSerialTake(bytes, n);
}
