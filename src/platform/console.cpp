#include "platform/console.h"

#include <unistd.h>

#include <cstdio>

#include "platform/keyboard_reader.h"
#include "platform/platform.h"
#include "platform/terminal_settings.h"

namespace {

// Until console_start, keys are read as plain bytes.
constinit KeyboardReader keyboard{STDIN_FILENO, KeyboardReader::Mode::Bytes};
constinit bool started = false;

// The block that standard output is written in when it is not a terminal.
char output_block[512];

}  // namespace

void console_start() {
    if (started) {
        return;
    }
    started = true;
    if (isatty(STDOUT_FILENO)) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(stdout, output_block, _IOFBF, sizeof output_block);
    }
    if (start_key_mode(STDIN_FILENO)) {
        keyboard = KeyboardReader{STDIN_FILENO, KeyboardReader::Mode::Terminal};
    }
}

int kbhit() {
    return keyboard.key_waiting() ? 1 : 0;
}

int getch() {
    return keyboard.next_key();
}
