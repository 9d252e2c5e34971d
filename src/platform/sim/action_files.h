// The files that the program's own actions read and write, kept apart from
// the virtual PC's files.
#pragma once

#include "virtual_pc.h"

// Ends the process with status 1, before anything is written, when the key
// log, the trace, the state file, the screenshot or the transcript is the
// file of another of them, or of a -d or -u anywhere among the program's
// arguments (argv[1] on), named as the program will open it (with
// ".bas" added as takes_default_extension says). Two names are the same file when
// they lead to the same file, or, where it does not exist yet, to the same
// place through symbolic links.
void refuse_action_files(const VirtualPcOptions& options, int argc, char** argv);
