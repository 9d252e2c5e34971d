#include "platform/console.h"

// A POSIX program's arguments are the bytes the user typed: UTF-8 as they
// stand.
void program_arguments_in_utf8(int* /*argc*/, char*** /*argv*/) {}
