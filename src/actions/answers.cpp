#include "actions/answers.h"

#include <cstdio>
#include <cstring>

#include "link/link_codes.h"

namespace {

constexpr int SaidSize = 1024;      // what the device said to one line
constexpr int ListSize = 16384;     // the answers kept for the list

bool Listening = false;
const char* Command = nullptr;      // null: the file's lines
int FileLine = 1;

char Said[SaidSize];
int SaidLength = 0;
bool SaidCut = false;               // more was said than Said holds

char List[ListSize];
int ListLength = 0;
int AnswersLost = 0;                // answer lines that did not fit in List

void Say(uint8_t byte) {
    // Line ends part the answer's lines; the other control codes (cursor
    // moves, the link's own codes) are not part of its text.
    if (byte != RareraLineEnd && byte < 32) {
        return;
    }
    if (SaidLength < SaidSize) {
        Said[SaidLength++] = static_cast<char>(byte);
    } else {
        SaidCut = true;
    }
}

void Record(const char* text, int length) {
    const int room = ListSize - ListLength;
    const int n = Command != nullptr
                      ? snprintf(List + ListLength, static_cast<size_t>(room), "%s: %.*s\n", Command, length, text)
                      : snprintf(List + ListLength, static_cast<size_t>(room), "line %d: %.*s\n", FileLine, length,
                                 text);
    // Once one is lost, so are the rest: the list is always its beginning.
    if (AnswersLost > 0 || n < 0 || n >= room) {
        List[ListLength] = '\0';
        AnswersLost++;
    } else {
        ListLength += n;
    }
}

bool IsOk(const char* text, int length) {
    return length == 2 && memcmp(text, "Ok", 2) == 0;
}

// The line typed so far is done: its answer, less a closing "Ok" and empty
// lines, goes to the list.
void CloseLine() {
    int start = 0;
    int last_start = -1;  // the last non-empty line of the answer
    int last_length = 0;
    for (int i = 0; i <= SaidLength; i++) {
        if (i == SaidLength || Said[i] == static_cast<char>(RareraLineEnd)) {
            if (i > start) {
                last_start = start;
                last_length = i - start;
            }
            start = i + 1;
        }
    }
    const bool closing_ok = !SaidCut && last_start >= 0 && IsOk(Said + last_start, last_length);
    start = 0;
    for (int i = 0; i <= SaidLength; i++) {
        if (i == SaidLength || Said[i] == static_cast<char>(RareraLineEnd)) {
            if (i > start && !(closing_ok && start == last_start)) {
                Record(Said + start, i - start);
            }
            start = i + 1;
        }
    }
    if (SaidCut) {
        Record("...", 3);
    }
    SaidLength = 0;
    SaidCut = false;
    if (Command == nullptr) {
        FileLine++;
    }
}

}  // namespace

void AnswersStart() {
    Listening = true;
    Command = nullptr;
    FileLine = 1;
    SaidLength = 0;
    SaidCut = false;
    ListLength = 0;
    List[0] = '\0';
    AnswersLost = 0;
}

void AnswersFor(const char* command) {
    if (!Listening) {
        return;
    }
    if (SaidLength > 0 || SaidCut) {
        CloseLine();
    }
    Command = command;
}

void AnswerHeard(uint8_t typed, const Heard& heard) {
    if (!Listening) {
        return;
    }
    const int kept = heard.count < HeardSize ? heard.count : HeardSize;
    // The echo comes first; a character the device did not take (its line
    // was full) has none.
    for (int i = kept >= 1 && heard.bytes[0] == typed ? 1 : 0; i < kept; i++) {
        Say(heard.bytes[i]);
    }
    if (heard.count > HeardSize) {
        SaidCut = true;
    }
    if (typed == RareraLineEnd) {
        CloseLine();
    }
}

void AnswersSlipped() {
    SaidLength = 0;
    SaidCut = false;
}

void AnswerByte(int received) {
    if (Listening && received != RareraIdle && received != RareraAck) {
        Say(static_cast<uint8_t>(received));
    }
}

void AnswersList() {
    if (!Listening) {
        return;
    }
    if (SaidLength > 0 || SaidCut) {
        CloseLine();
    }
    Listening = false;
    fputs(List, stderr);
    if (AnswersLost > 0) {
        fprintf(stderr, "(%d more lines of answers)\n", AnswersLost);
    }
}
