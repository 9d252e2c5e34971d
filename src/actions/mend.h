// The program a download leaves in the device, as the interpreter's editing
// rules make it of what was typed, checked against the device's own listing
// and mended by typing again what differs.
//
// The rules: a line that starts with a number from 0 to 65535 (after any
// spaces) stores that line, replacing one of the same number, or with
// nothing after the number but spaces deletes it; the spaces after the
// number are not kept, and a line holds at most 255 characters. A line
// without a number is a command, and "new" empties the program; one that
// begins with "run", "goto", "go to" or "gosub" (in either case, the word
// alone or with more after it) runs the program. A listing
// gives each line as its number, a space and its text, 13 after it.
#pragma once

#include <cstdint>

// What was typed is about to begin. With known, the device's program is
// taken as empty (a "new" goes ahead); otherwise only the lines the typing
// names are known.
void ModelStart(bool known);

// One more character typed into the device.
void ModelKey(uint8_t c);

// Whether a line typed since ModelStart ran the program. What is typed from
// then on goes to the program while it runs (the answers to its INPUT), so
// the model keeps the program as it stood then; and the program cannot be
// listed back, for "list" would go to the program too.
bool ModelRan();

// Lists the device's program and mends it, up to MendRounds times: each
// line that differs from the model is typed again, each that should not be
// there deleted. 0 when the program is as the model says, 1 on ESC, 2 when
// it still differs or could not be listed (said on standard error, with the
// lines). *typed_again tells how many lines were typed again.
constexpr int MendRounds = 3;
int MendProgram(int* typed_again);
