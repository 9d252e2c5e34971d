#include "link/escape.h"

#include "link/link_codes.h"
#include "platform/platform.h"

bool EscapePressed() {
    // An ending signal held by the platform leaves the action as ESC does.
    if (ending_signal_came()) {
        return true;
    }
    return kbhit() && getch() == KeyEscape;
}
