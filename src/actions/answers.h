// What the device answers while a download types into it, besides its echo
// and the acknowledgements: an error for a line it refused, the output of a
// command. At the end of the download each line that drew an answer is
// listed on standard error with the file's line number, or the command's
// name, before every line of the answer:
//   line 12: ?SYNTAX ERROR
//   save: ?OUT OF MEMORY
// The "Ok" that closes a command's answer is no answer of its own.
#pragma once

#include <cstdint>

// A download begins: nothing heard yet, the file's line 1 next.
void AnswersStart();

// What the following characters are: the command named (a fixed text such
// as "save"), or with null the file's lines, counted on from where they
// stood. A line the device has not yet finished is closed first.
void AnswersFor(const char* command);

// What the device sent while a typed key waited for its acknowledgement,
// besides idle and the acknowledgement, in order: its echo of the key and
// whatever the key made it print. The first HeardSize bytes are kept; count
// is their number, or HeardSize + 1 when more came.
constexpr int HeardSize = 1024;
struct Heard {
    uint8_t bytes[HeardSize];
    int count = 0;
};

// A key typed and acknowledged, with what was heard while it waited, less
// the echo of typed. A typed 13 ends the line.
void AnswerHeard(uint8_t typed, const Heard& heard);

// The framing was lost while the line in progress was typed: what was heard
// for it may be link garbage, and is dropped. What came in step stays.
void AnswersSlipped();

// A byte received by an exchange outside the typing of a key.
void AnswerByte(int received);

// Lists the answers on standard error and stops listening.
void AnswersList();
