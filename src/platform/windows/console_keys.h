// The keys behind kbhit and getch on Windows, as the console or a pipe gives
// them: PC key codes, as key_decoder.h tells them.
#pragma once

#include <windows.h>

// Reads the keys from input: a console's key events (ESC by its key code,
// the cursor, editing and function keys as 0 and the PC's extended code,
// any other character as its UTF-8 bytes), or else its bytes as they stand.
// A pipe's are read as soon as PeekNamedPipe tells they are there; the
// console's, and the bytes of anything else, by a thread of their own as
// they come. So a look for a key never waits, and asks the console nothing.
void console_keys_start(HANDLE input, bool console);

// True when a key code is waiting; never waits.
bool console_key_waiting();

// The next key code, waiting for one; once a pipe has ended, waits for ever.
int console_next_key();
