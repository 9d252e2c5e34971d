#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// A standard stream closed at start would be taken by the first file the
// program opens, which would then get the program's messages or give it its
// keys: /dev/null stands in for each one closed.
void open_closed_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free descriptor: fd itself.
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        }
    }
}

void console_start() {
    if (started) {
        return;
    }
    started = true;
    open_closed_standard_streams();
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

bool error_stream_is_terminal() {
    return isatty(STDERR_FILENO) != 0;
}

int keyboard_descriptor() {
    return keyboard.ended() ? -1 : STDIN_FILENO;
}
