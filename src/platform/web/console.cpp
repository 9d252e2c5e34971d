// The page's terminal as the program's console and keyboard: what the
// program writes goes to the terminal (the Worker's script hands it on),
// and the terminal's bytes come back as keys, decoded as a terminal's are.
#include "platform/console.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/key_decoder.h"
#include "platform/platform.h"
#include "platform/web/page_channel.h"
#include "platform/web/page_screen.h"

namespace {

KeyDecoder Decoder;
// Decoded codes not yet handed out: Codes[Next] to Codes[Count - 1].
constexpr int ReadSize = 64;
uint8_t Codes[KeyDecoder::max_codes(ReadSize)];
size_t Next = 0;
size_t Count = 0;

// Takes what the terminal has sent; true when that gave key codes. The page
// hands over each of the terminal's sends whole, so an escape sequence
// never ends a read half-way, and an ESC that ends one is the ESC key.
bool TakeKeys() {
    while (Next == Count && page_key_bytes() > 0) {
        uint8_t bytes[ReadSize];
        const int got = page_take_key_bytes(bytes, ReadSize);
        Next = 0;
        Count = Decoder.feed({bytes, static_cast<size_t>(got)}, Codes);
        if (page_key_bytes() == 0) {
            Count += Decoder.end_of_read({Codes + Count, 1});
            if (Decoder.inside_sequence()) {
                Decoder.abandon();
            }
        }
    }
    return Next < Count;
}

}  // namespace

void open_closed_standard_streams() {}

void console_start() {
    // The in-memory file system starts with a mask that would make every
    // new file unreadable (the upload's file beside its target among them).
    umask(022);
    // The terminal shows every piece at once.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

int kbhit() {
    page_screen_show_when_due();
    return TakeKeys() ? 1 : 0;
}

int getch() {
    while (!TakeKeys()) {
        const uint32_t events = page_events();
        if (TakeKeys()) {
            break;
        }
        page_wait(events, -1);
    }
    return Codes[Next++];
}

bool error_stream_is_terminal() {
    return true;
}

int keyboard_descriptor() {
    return -1;
}
