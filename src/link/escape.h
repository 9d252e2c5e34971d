#pragma once

// One poll of the keyboard, as every wait makes it after an exchange: reads
// a waiting key, if any, and drops it; true when it was ESC, or when an
// ending signal held while an action types (platform.h) came since the
// last poll.
bool EscapePressed();
