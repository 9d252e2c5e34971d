#include "actions/listing.h"

#include "actions/actions.h"
#include "actions/progress.h"
#include "actions/typing.h"
#include "link/cable_in_use.h"
#include "link/hint.h"
#include "link/lock.h"

namespace {

// What of the device's bytes is the listing's: all but idle and the two
// codes that carry no text.
bool ListingText(int a) {
    return a != RareraIdle && a != RareraAck && a != RareraNoText;
}

// Types the command; WaitDone, WaitAbandoned or WaitLost.
int TypeList() {
    for (const char* p = "list"; *p != '\0'; p++) {
        LineSent(static_cast<uint8_t>(*p));
        const int result = SerialTransferWait(static_cast<uint8_t>(*p));
        if (result != WaitDone) {
            return result;
        }
        LineTaken(static_cast<uint8_t>(*p));
    }
    // The line end is sent once, not waited for: its own exchange's answer
    // is not looked at (a bound of one exchange lets it go at once).
    const uint8_t line_end = RareraLineEnd;
    CableType(&line_end, 1, 1);
    CableListen();
    LineEntered();
    return WaitCR();
}


// The listing after "list", into fp or memory, until the prompt's "O".
int ReceiveListing(FILE* fp, const char* name, char* memory, size_t size, size_t* length) {
    // WaitCR has just seen an end of line, so a listing that is empty ends at
    // once at the prompt.
    int olda = RareraLineEnd;
    bool first = true;  // no byte of the listing yet
    HintStart();
    for (;;) {
        const int a = CableListen();
        if (olda == RareraLineEnd && a == RareraListingEnd) {
            return WaitDone;
        }
        // A listing is text: a byte above 0x80, or a 0 (the line held still
        // through a byte's pulses the device missed), is lost framing.
        if (ShiftedIdleSeen(a) || a > RareraIdle || a == 0) {
            return WaitLost;
        }
        // A listing begins with a line number: anything else (an error) is
        // the answer to a command line that a slip garbled, not the listing.
        if (first && ListingText(a)) {
            first = false;
            if (a < '0' || a > '9') {
                return WaitLost;
            }
        }
        if (a != RareraIdle) {
            olda = a;
            HintStart();  // the listing is coming: its wait starts again
        }
        if (ListingText(a)) {
            if (fp != nullptr) {
                if (fputc(a, fp) == EOF) {
                    UploadWriteFailed(name);
                }
                if (a == RareraLineEnd) {
                    if (fputc('\n', fp) == EOF || fflush(fp) == EOF) {
                        UploadWriteFailed(name);
                    }
                    ProgressLine();
                }
                ProgressByte();
            } else if (*length < size) {
                memory[(*length)++] = static_cast<char>(a);
            } else {
                return WaitLost;  // more than a typed program can hold: not in step
            }
        }
        if (EscapePressed()) {
            return WaitAbandoned;
        }
        HintCheck(HintStalled);
    }
}

}  // namespace

int ListProgram(FILE* fp, const char* name, char* memory, size_t size, size_t* length) {
    if (length != nullptr) {
        *length = 0;
    }
    // The wait for the command's line end and the listing are listened to:
    // over a bridge board the exchanges run ahead, and what was exchanged
    // and not taken is let go before anything else.
    int result = TypeList();
    if (result == WaitDone) {
        result = ReceiveListing(fp, name, memory, size, length);
    }
    CableListenEnd();
    return result;
}
