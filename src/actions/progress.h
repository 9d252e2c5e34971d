// A progress line on standard error while a download or an upload runs,
// rewritten in place and cleared at the end. Shown only when standard error
// is a terminal; standard output is never touched.
#pragma once

#include <cstdio>

// Starts a progress line; fp is the file being downloaded (its size gives
// the percentage), or null for an upload.
void ProgressStart(FILE* fp);

// One more byte typed (download) or received (upload).
void ProgressByte();

// One more line received (upload).
void ProgressLine();

// A message for a line of its own is about to go to standard error: on a
// terminal, the line the cursor is on is cleared first, as a progress line
// may be showing there; it is drawn again at its next redraw.
void ProgressMakeWay();

// Clears the line; does nothing when no line was started.
void ProgressEnd();
