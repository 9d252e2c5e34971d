// The signals that end the program, caught so that what the program keeps
// (the virtual GameBoy's files, the console's modes) is put right first:
// on POSIX those of terminal_settings.h's EndingSignals, on Windows Ctrl-C
// (SIGINT), Ctrl-Break (SIGBREAK) and SIGTERM.
#pragma once

// Runs handler for each ending signal the program was not started with
// ignored. On POSIX the other ending signals wait while it runs, and a
// system call it broke goes on.
void catch_ending_signals(void (*handler)(int));

// From handler, or after it deferred the signal: hands the signal on to what
// it would have done without handler (a handler caught before it, or the
// end of the program by the signal). On POSIX, inside handler the signal is
// blocked and arrives as handler returns; on Windows this does not return.
void pass_ending_signal_on(void (*handler)(int), int signal_number);

// The system's text for an error number, as a handler may take it (no
// allocation, no locale).
const char* error_text_in_handler(int error);

// Opens name (UTF-8) for writing, made or emptied, as a descriptor that
// write() takes, and that a handler may write and close; -1 with errno.
int create_file_descriptor(const char* name);
