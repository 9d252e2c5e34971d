// The console and keyboard of the PC, as a terminal or plain streams give
// them; kbhit and getch (platform.h) read the keyboard set up here.
#pragma once

// Sets up the console and the keyboard; called once at program start, before
// anything is written to standard output and before any file is opened.
//
// A standard stream (input, output or error) that is closed is opened on
// /dev/null, so that no file of the program takes its place.
//
// Standard output: unbuffered when it is a terminal, so every piece shows at
// once; otherwise written in blocks of 512 bytes, when a block is full and at
// exit. "\n" is written as it stands (the terminal itself may show it as CR
// LF).
//
// Keyboard, when standard input is a terminal: keys come one at a time without
// echo; Enter gives 13, Backspace 8, ESC 27, and the cursor, editing and
// function keys give 0 and then the PC's extended code (see key_decoder.h).
// Ctrl-C still ends the program and Ctrl-Z stops it. The terminal's settings
// come back when the program ends, by exit or by a signal, and while it is
// stopped (see terminal_settings.h).
//
// Keyboard, when standard input is not a terminal (a pipe or a file, as tests
// and scripts give keys): each byte is one key as it stands; after the end of
// the input no key is ever waiting, and getch waits for ever.
void console_start();

// Opens /dev/null on each of the standard streams that is closed. console_start
// does it first; a platform that opens files of its own before the console
// starts calls it before them.
void open_closed_standard_streams();

// The program's arguments as UTF-8, which is how every name the program
// opens is held: as they stand on POSIX; on Windows from the command line
// the system keeps in UTF-16. Called first, before they are looked at.
void program_arguments_in_utf8(int* argc, char*** argv);

// The descriptor that the keys come from, or -1 once its input has ended (no
// key comes any more): for waiting on the keyboard and something else
// together. A key may be waiting with nothing left to read on it: ask kbhit
// first.
int keyboard_descriptor();
