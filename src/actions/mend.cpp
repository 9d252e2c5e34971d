#include "actions/mend.h"

#include <cstdio>
#include <cstring>

#include "actions/answers.h"
#include "actions/listing.h"
#include "actions/typing.h"
#include "link/lock.h"

namespace {

constexpr int LineLimit = RareraLineLength;       // the interpreter's input line
constexpr int Numbers = RareraLineNumberMax + 1;  // every line number
constexpr int TextSize = 1 << 20;      // the text of the model's lines, as they were stored
constexpr int ListingSize = 1 << 20;   // a listing kept in memory
constexpr int ListAttempts = 4;        // listings tried in one round when the framing slips
constexpr int NamedLines = 10;         // lines named in a message

// A program: for each number, where its text is (-1: no line), and whether
// that is known.
struct Program {
    int32_t at[Numbers];
    uint16_t length[Numbers];
    bool known[Numbers];
};

Program Model;
Program Listed;
char Text[TextSize];
int TextUsed = 0;
bool ModelFull = false;  // the model's text did not fit: it cannot be checked
bool Ran = false;        // a line typed ran the program: the rest is not modelled

char Line[LineLimit];
int LineLength = 0;

char Listing[ListingSize];

void Clear(Program& program, bool known) {
    for (int n = 0; n < Numbers; n++) {
        program.at[n] = -1;
        program.length[n] = 0;
        program.known[n] = known;
    }
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the line, after its spaces, begins with word, in either case.
bool BeginsWith(const char* line, int length, const char* word) {
    int at = 0;
    while (at < length && line[at] == ' ') at++;
    for (; *word != '\0'; word++, at++) {
        if (at == length || (line[at] | 0x20) != *word) {
            return false;
        }
    }
    return true;
}

// The words of a command line that runs the program. The interpreter takes
// its keywords wherever they begin, so "run 100" and "goto10" run it too.
constexpr const char* RunWords[] = {"run", "goto", "go to", "gosub"};

bool RunsProgram(const char* line, int length) {
    for (const char* word : RunWords) {
        if (BeginsWith(line, length, word)) {
            return true;
        }
    }
    return false;
}

// The command word of a line without a number, without spaces around it,
// in either case: true when it is "new".
bool IsNew(const char* line, int length) {
    int from = 0;
    while (from < length && line[from] == ' ') from++;
    int to = length;
    while (to > from && line[to - 1] == ' ') to--;
    if (to - from != 3) {
        return false;
    }
    for (int i = 0; i < 3; i++) {
        const char c = line[from + i];
        if ((c | 0x20) != "new"[i]) {
            return false;
        }
    }
    return true;
}

void Enter(const char* line, int length) {
    int lead = 0;
    while (lead < length && line[lead] == ' ') lead++;
    int digits = lead;
    long number = 0;
    while (digits < length && IsDigit(line[digits])) {
        if (number <= RareraLineNumberMax) {
            number = number * 10 + (line[digits] - '0');
        }
        digits++;
    }
    if (digits > lead && number <= RareraLineNumberMax) {
        int start = digits;
        while (start < length && line[start] == ' ') start++;
        const int n = static_cast<int>(number);
        Model.known[n] = true;
        if (start == length) {
            Model.at[n] = -1;
            Model.length[n] = 0;
        } else if (TextUsed + (length - start) > TextSize) {
            ModelFull = true;
        } else {
            memcpy(Text + TextUsed, line + start, static_cast<size_t>(length - start));
            Model.at[n] = TextUsed;
            Model.length[n] = static_cast<uint16_t>(length - start);
            TextUsed += length - start;
        }
        return;
    }
    if (IsNew(line, length)) {
        Clear(Model, true);
    } else if (RunsProgram(line, length)) {
        Ran = true;
    }
}

// Reads a listing in memory into Listed. False when a line does not read as
// one (no number, or no space after it): the listing was not in step.
bool ReadListing(int length) {
    Clear(Listed, true);
    int from = 0;
    while (from < length) {
        int end = from;
        while (end < length && Listing[end] != RareraLineEnd) end++;
        if (end == length) {
            return false;  // a listing ends each line
        }
        int digits = from;
        long number = 0;
        while (digits < end && IsDigit(Listing[digits]) && number <= RareraLineNumberMax) {
            number = number * 10 + (Listing[digits] - '0');
            digits++;
        }
        if (digits == from || number > RareraLineNumberMax || digits >= end || Listing[digits] != ' ' || end - digits - 1 > LineLimit) {
            return false;
        }
        const int n = static_cast<int>(number);
        Listed.at[n] = digits + 1;
        Listed.length[n] = static_cast<uint16_t>(end - digits - 1);
        from = end + 1;
    }
    return true;
}

bool Same(int n) {
    if (Model.at[n] < 0 || Listed.at[n] < 0) {
        return Model.at[n] < 0 && Listed.at[n] < 0;
    }
    return Model.length[n] == Listed.length[n] &&
           memcmp(Text + Model.at[n], Listing + Listed.at[n], Model.length[n]) == 0;
}

// Lists the device's program into Listed, locking again when the framing
// slips. 0, 1 on ESC, 2 when no listing came in step.
int ListDevice() {
    for (int attempt = 0; attempt < ListAttempts; attempt++) {
        size_t length = 0;
        const int listed = ListProgram(nullptr, nullptr, Listing, sizeof Listing, &length);
        if (listed == WaitAbandoned) {
            return 1;
        }
        if (listed == WaitDone && ReadListing(static_cast<int>(length))) {
            // The rest of the prompt ("k" and its line end) is no answer to
            // what is typed next: it is let out first.
            const int rest = WaitQuiet();
            if (rest == WaitAbandoned) {
                return 1;
            }
            if (rest == WaitDone) {
                return 0;
            }
        }
        if (Relock() == 1) {
            return 1;
        }
    }
    return 2;
}

// Types line n as the model has it, or its number alone to delete it.
int TypeLine(int n) {
    char number[8];
    snprintf(number, sizeof number, "%d", n);
    if (TypeText(number) == 1) {
        return 1;
    }
    if (Model.at[n] >= 0) {
        if (TypeKey(' ') == 1) {
            return 1;
        }
        for (int i = 0; i < Model.length[n]; i++) {
            if (TypeKey(static_cast<uint8_t>(Text[Model.at[n] + i])) == 1) {
                return 1;
            }
        }
    }
    if (TypeKey(RareraLineEnd) == 1) {
        return 1;
    }
    return TypeFlush();
}

void SayLines() {
    int named = 0;
    int more = 0;
    for (int n = 0; n < Numbers; n++) {
        if (Model.known[n] && !Same(n)) {
            if (named < NamedLines) {
                fprintf(stderr, "%s%d", named == 0 ? "" : ", ", n);
                named++;
            } else {
                more++;
            }
        }
    }
    if (more > 0) {
        fprintf(stderr, " and %d more", more);
    }
}

}  // namespace

void ModelStart(bool known) {
    Clear(Model, known);
    TextUsed = 0;
    ModelFull = false;
    Ran = false;
    LineLength = 0;
}

void ModelKey(uint8_t c) {
    if (Ran) {
        return;
    }
    if (c == RareraLineEnd) {
        Enter(Line, LineLength);
        LineLength = 0;
    } else if (LineLength < LineLimit) {
        Line[LineLength++] = static_cast<char>(c);
    }
}

bool ModelRan() {
    return Ran;
}

int MendProgram(int* typed_again) {
    *typed_again = 0;
    if (ModelFull) {
        fprintf(stderr, "ravlo: the program is too large to be checked against the GameBoy's listing\n");
        return 2;
    }
    AnswersFor("mend");
    for (int round = 0;; round++) {
        const int listed = ListDevice();
        if (listed == 1) {
            return 1;
        }
        if (listed == 2) {
            fprintf(stderr, "ravlo: the GameBoy's program could not be listed back in step\n");
            return 2;
        }
        int differing = 0;
        for (int n = 0; n < Numbers; n++) {
            differing += Model.known[n] && !Same(n) ? 1 : 0;
        }
        if (differing == 0) {
            return 0;
        }
        if (round == MendRounds) {
            fprintf(stderr, "ravlo: after %d rounds of mending, the GameBoy's program still differs from the file in lines ",
                    MendRounds);
            SayLines();
            fprintf(stderr, "\n");
            return 2;
        }
        for (int n = 0; n < Numbers; n++) {
            if (Model.known[n] && !Same(n)) {
                if (TypeLine(n) == 1) {
                    return 1;
                }
                (*typed_again)++;
            }
        }
    }
}
