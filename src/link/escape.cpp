#include "link/escape.h"

#include "link/link_codes.h"
#include "platform/platform.h"

bool EscapePressed() {
    return kbhit() && getch() == KeyEscape;
}
