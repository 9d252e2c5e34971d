// The file an upload writes. A name that is a regular file, or is not there
// yet, is written beside it, under a temporary name in the same directory,
// and takes the name's place only when kept: until a whole listing is in,
// the old file stays as it was, and an upload that fails or is abandoned
// leaves it untouched. A file that may be written in a folder that takes
// no file beside it is kept the same way: the listing goes to an unnamed
// temporary file, and is written over the old file only when kept.
// Anything else (a FIFO, a device, standard output) is written straight, as
// the listing arrives.
#pragma once

#include <cstdio>

// Whether name is the file standard output goes to (/dev/stdout, or the
// file it goes into): an upload writes the listing to standard output
// itself, among what the program prints there, as it arrives.
bool names_standard_output(const char* name);

// Opens the file for name; null when it cannot (errno tells why), as when a
// regular file is there that may not be written. *restartable tells whether
// it can be written again from its start (rewind) with what is after the
// last writing cut off when kept.
FILE* output_file_open(const char* name, bool* restartable);

// Cuts the file at its position, puts it on the disk and gives it its name
// (a name that leads through symbolic links keeps them and replaces the file
// they lead to). 0, or -1 with errno when that fails: the old file then
// stays, except when it was being written over and the disk failed midway
// (room for the listing is taken first, so a full disk does not).
int output_file_keep(FILE* fp);

// Closes the file; one written beside is removed, the old one stays.
void output_file_drop(FILE* fp);
