#include "actions/typing.h"

#include <cstdint>
#include <cstdio>

#include "actions/answers.h"
#include "actions/messages.h"
#include "link/bridge.h"
#include "link/hint.h"
#include "link/lock.h"

namespace {

constexpr int RubOut = RareraLineLength;  // backspaces: as many characters as the interpreter's line holds

uint8_t Gathered[BridgeTypeMax];
int GatheredCount = 0;

bool ProgramRuns = false;  // the answers are a running program's output

// Whether a byte of the device's answer is worth a look (the link may have
// slipped): its answers to what is typed are its text, printable
// characters, backspace and line ends, so a control code is; but a running
// program prints what it likes.
bool WorthALook(int b) {
    return !ProgramRuns && b < ' ' && b != KeyBackspace && b != RareraLineEnd;
}

// What the board heard while it typed, split at each acknowledgement into
// the answers of the key it acknowledged, as SerialTransferWait keeps them.
// A key not yet acknowledged keeps its bytes so far in Heard. True when a
// byte above 0x80 came: the framing was lost (the board stops there).
bool Hear(const uint8_t* keys, const uint8_t* heard, int length) {
    int key = 0;
    bool lost = false;
    for (int i = 0; i < length; i++) {
        if (heard[i] == RareraAck) {
            KeyAnswered = HeardCount;
            LineSent(keys[key]);
            LineTaken(keys[key]);
            AnswerHeard(keys[key++]);
            HeardCount = 0;
            continue;
        }
        if (heard[i] > RareraIdle) {
            lost = true;
        } else if (WorthALook(heard[i])) {
            LinkAmiss = true;
        }
        if (HeardCount <= HeardSize) {
            if (HeardCount < HeardSize) {
                Heard[HeardCount] = heard[i];
            }
            HeardCount++;
        }
    }
    return lost;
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
    if (BridgeInUse) {
        Gathered[GatheredCount++] = c;
        return GatheredCount == BridgeTypeMax ? TypeFlush() : 0;
    }
    LineSent(c);
    const int result = SerialTransferWait(c);
    if (result == WaitLost) {
        AnswersSlipped();
        return Relock();
    }
    if (result == WaitDone) {
        LineTaken(c);
        KeyAnswered = HeardCount;
    }
    const int heard = HeardCount < HeardSize ? HeardCount : HeardSize;
    for (int i = 0; i < heard; i++) {
        const int b = Heard[i];
        if (WorthALook(b)) {
            LinkAmiss = true;
        }
    }
    AnswerHeard(c);
    return result;
}

int TypeFlush() {
    int done = 0;
    HeardCount = 0;
    HintStart();
    while (done < GatheredCount) {
        uint8_t heard[BridgeHeardMax];
        int acked = 0;
        int length = 0;
        if (BridgeType(Gathered + done, GatheredCount - done, &acked, heard, &length) == 1) {
            // The board may have typed any of them before it stopped.
            for (int i = done; i < GatheredCount; i++) {
                LineSent(Gathered[i]);
            }
            GatheredCount = 0;
            return 1;
        }
        const bool lost = Hear(Gathered + done, heard, length);
        if (acked > 0) {
            HintStart();
        }
        done += acked;
        if (lost) {
            // As over the parallel port: the key the board was waiting for
            // may or may not have been taken; the rest goes on after it.
            AnswersSlipped();
            BridgeTypeGiveUp();
            HeardCount = 0;
            done++;
            if (Relock() == 1) {
                GatheredCount = 0;
                return 1;
            }
            HintStart();
            continue;
        }
        HintCheck(HintStalled);
    }
    GatheredCount = 0;
    return 0;
}

void TypeDrop() {
    GatheredCount = 0;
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
