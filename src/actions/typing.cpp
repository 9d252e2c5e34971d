#include "actions/typing.h"

#include <cstdint>
#include <cstdio>

#include "actions/answers.h"
#include "actions/messages.h"
#include "link/cable_in_use.h"
#include "link/hint.h"
#include "link/lock.h"
#include "platform/platform.h"

namespace {

constexpr int RubOut = RareraLineLength;  // backspaces: as many characters as the interpreter's line holds

bool ProgramRuns = false;  // the answers are a running program's output

// Whether a byte of the device's answer is worth a look (the link may have
// slipped): its answers to what is typed are its text, printable
// characters, backspace and line ends, so a control code is; but a running
// program prints what it likes.
bool WorthALook(int b) {
    return !ProgramRuns && b < ' ' && b != KeyBackspace && b != RareraLineEnd;
}

// The keys handed over to the cable and not yet acknowledged, oldest first:
// the parallel port takes one at a time, a bridge board as many as it holds.
constexpr int KeysWaitingMax = 256;
uint8_t Waiting[KeysWaitingMax];
int WaitingFirst = 0;
int WaitingCount = 0;

// What the device said while the oldest key waited, besides idle and the
// acknowledgement: its echo of the key and whatever the key made it print.
Heard Answer;

// The wait of the oldest key on idle bytes, as SerialTransferWait keeps it.
StallWatch Stall;

void WaitBegins() {
    Answer.count = 0;
    HintStart();
    StallStart(&Stall);
}

// The oldest key was acknowledged: its answers go to the download's.
void KeyDone() {
    const uint8_t key = Waiting[WaitingFirst];
    WaitingFirst = (WaitingFirst + 1) % KeysWaitingMax;
    WaitingCount--;
    const int heard = Answer.count < HeardSize ? Answer.count : HeardSize;
    for (int i = 0; i < heard; i++) {
        if (WorthALook(Answer.bytes[i])) {
            LinkAmiss = true;
        }
    }
    LineTaken(key);
    if (key == RareraLineEnd) {
        // The keys handed over after it may have gone already: the line
        // holds them, as many as it may.
        for (int i = 0; i < WaitingCount; i++) {
            LineSent(Waiting[(WaitingFirst + i) % KeysWaitingMax]);
        }
    }
    KeyAnswered = Answer.count;
    AnswerHeard(key, Answer);
    WaitBegins();
}

// One answer while keys wait, taken as SerialTransferWait takes each:
// WaitDone, WaitAbandoned on ESC, WaitLost when the framing was lost (a
// byte above 0x80, the run of a shifted idle byte, or nothing but idle for
// StalledNs).
int HearOne() {
    const int a = CableListen();
    if (StallSeen(&Stall, a)) {
        return WaitLost;
    }
    // The device answers a typed character with its echo, text and 0x01,
    // never a byte above 0x80.
    if (a > RareraIdle || ShiftedIdleSeen(a)) {
        return WaitLost;
    }
    if (a == RareraAck) {
        KeyDone();
    } else if (a != RareraIdle && Answer.count <= HeardSize) {
        if (Answer.count < HeardSize) {
            Answer.bytes[Answer.count] = static_cast<uint8_t>(a);
        }
        Answer.count++;
    }
    if (EscapePressed()) {
        return WaitAbandoned;
    }
    HintCheck(HintStalled);
    return WaitDone;
}

// Hands the waiting keys after the first count over to the cable again (the
// framing was lost before they went), as far as it takes them.
int HandOverAgain() {
    for (int i = 0; i < WaitingCount; i++) {
        const uint8_t key = Waiting[(WaitingFirst + i) % KeysWaitingMax];
        while (!CableType(&key, 1, 0)) {
            const int result = HearOne();
            if (result != WaitDone) {
                return result;
            }
        }
    }
    return WaitDone;
}

// After an answer that was not WaitDone: ESC drops the keys waiting; lost
// framing locks again, and goes on after the oldest key (which may or may
// not have been taken) with the rest. 1 on ESC, 0 otherwise.
int AfterWait(int result) {
    for (;;) {
        CableListenEnd();
        if (result == WaitAbandoned) {
            WaitingCount = 0;
            return 1;
        }
        AnswersSlipped();
        WaitingFirst = (WaitingFirst + 1) % KeysWaitingMax;
        WaitingCount--;
        if (Relock() == 1) {
            WaitingCount = 0;
            return 1;
        }
        WaitBegins();
        result = HandOverAgain();
        if (result == WaitDone) {
            return 0;
        }
    }
}

}  // namespace

int LinkSlips = 0;
bool LinkAmiss = false;

void LinkWatchStart() {
    LinkSlips = 0;
    LinkAmiss = false;
    ProgramRuns = false;
}

void LinkWatchProgramRuns() {
    ProgramRuns = true;
}

int LineTyped = LineUnknown;
int KeyAnswered = 0;

void LineSent(uint8_t c) {
    if (c != RareraLineEnd && c != KeyBackspace && LineTyped != LineUnknown) {
        LineTyped++;
    }
}

void LineTaken(uint8_t c) {
    if (c == RareraLineEnd) {
        LineTyped = 0;
    } else if (c == KeyBackspace && LineTyped > 0) {
        LineTyped--;
    }
}

void LineEntered() {
    LineTyped = 0;
}

int Relock() {
    LinkSlips++;
    LinkAmiss = true;
    LineTyped = LineUnknown;
    fputs(LockLostLine, stdout);
    fputs(ContactingLine, stdout);
    // What the device was sending when the framing slipped (the rest of a
    // listing, answers) comes out before anything is typed again: else it
    // would be taken for the answers to what follows. And the line it was
    // building holds what it made of the shifted bytes: it is rubbed out,
    // never entered, so that no garbage becomes a program line or keeps
    // what is typed next from fitting.
    for (;;) {
        if (SerialLock() == 1) {
            return 1;
        }
        int result = WaitQuiet();
        for (int i = 0; i < RubOut && result == WaitDone; i++) {
            result = SerialTransferWait(KeyBackspace);
        }
        if (result == WaitDone) {
            result = WaitQuiet();
        }
        if (result == WaitDone) {
            LineTyped = 0;
        }
        if (result != WaitLost) {
            return result;
        }
        LinkSlips++;
        fputs(LockLostLine, stdout);
        fputs(ContactingLine, stdout);
    }
}

int TypeKey(uint8_t c) {
    for (;;) {
        if (WaitingCount < KeysWaitingMax && CableType(&c, 1, 0)) {
            if (WaitingCount == 0) {
                WaitBegins();
            }
            LineSent(c);
            Waiting[(WaitingFirst + WaitingCount) % KeysWaitingMax] = c;
            WaitingCount++;
            // A cable that takes one key at a time: it is typed now, as
            // SerialTransferWait types it, before the caller goes on (and
            // waits, say, for more of its file).
            return CableKeysAhead() == 1 ? TypeFlush() : 0;
        }
        const int result = HearOne();
        if (result != WaitDone) {
            const int after = AfterWait(result);
            if (after != 0) {
                return after;
            }
        }
    }
}

int TypeFlush() {
    while (WaitingCount > 0) {
        const int result = HearOne();
        if (result != WaitDone && AfterWait(result) == 1) {
            return 1;
        }
    }
    return 0;
}

void TypeDrop() {
    CableListenEnd();
    WaitingCount = 0;
}

namespace {

// Types each character of text; 1 on ESC. The caller flushes.
int TypeEach(const char* text) {
    for (const char* p = text; *p != '\0'; p++) {
        if (TypeKey(static_cast<uint8_t>(*p)) == 1) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

int TypeText(const char* text) {
    if (TypeEach(text) == 1) {
        return 1;
    }
    return TypeFlush();
}

int TypeEntered(const char* text) {
    if (TypeEach(text) == 1 || TypeKey(RareraLineEnd) == 1) {
        return 1;
    }
    return TypeFlush();
}
