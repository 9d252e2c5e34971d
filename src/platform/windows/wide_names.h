// Names as the program holds them, UTF-8, and as Windows takes them, UTF-16:
// every name the program hands to the system goes through here.
#pragma once

#include <cstdio>
#include <string>

// The UTF-16 form of a UTF-8 text; an ill-formed byte gives U+FFFD.
std::wstring wide_name(const char* utf8);

// The UTF-8 form of a UTF-16 text.
std::string utf8_text(const wchar_t* wide);

// _wfopen on a UTF-8 name; mode is one of the C library's, always with "b":
// no stream of the program is in text mode, which would end it at a 1Ah
// byte and turn each "\n" into CR LF.
FILE* open_named_file(const char* name, const wchar_t* mode);

// The system's text for the calling thread's last error, without its
// closing full stop and line end.
std::string last_error_text();

// The program's arguments in UTF-8, as the user typed them (the C runtime's
// argv holds them in the ANSI code page, which loses what it cannot show).
void utf8_arguments(int* argc, char*** argv);
