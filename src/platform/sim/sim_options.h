// The virtual PC's own options: long options that come before the program's
// arguments.
#pragma once

#include "virtual_pc.h"

// Takes the leading virtual-PC options from the argument vector and leaves
// argv[0] followed by the program's arguments. Prints a message naming the
// option and ends with status 1 on a bad one; --help prints the options and
// ends with status 0.
VirtualPcOptions take_virtual_pc_options(int* argc, char*** argv);
