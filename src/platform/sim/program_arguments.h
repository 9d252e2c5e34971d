// The program's options that take a value, as the virtual PC must know them
// when it reads the program's arguments before the program does (to refuse
// its own options among them, and to find the files of -d and -u): the next
// argument is then the option's value, whatever it looks like.
#pragma once

#include <cstring>

// 1 when option is one of the program's options that is followed by a value
// (-p, -w, -g, -d, -u in either case, and --bridge), 0 otherwise.
inline int ProgramOptionTakesValue(const char* option) {
    if (strcmp(option, "--bridge") == 0) {
        return 1;
    }
    return option[0] == '-' && option[1] != '\0' && option[2] == '\0' && strchr("pPwWgGdDuU", option[1]) != nullptr;
}
