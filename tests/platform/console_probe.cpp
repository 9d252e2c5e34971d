#include "console_probe.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "platform/console.h"
#include "platform/platform.h"

namespace {

constexpr std::string_view ModeOption = "--console-probe=";

std::string this_executable() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        throw std::runtime_error("cannot find the test executable");
    }
    return std::string(path, static_cast<size_t>(length));
}

// The mode given on this process's command line, or "" when it runs as the
// tests.
std::string requested_mode() {
    std::ifstream command_line("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(command_line)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find('\0', start);
        const std::string_view arg(all.data() + start, (end == std::string::npos ? all.size() : end) - start);
        if (arg.starts_with(ModeOption)) {
            return std::string(arg.substr(ModeOption.size()));
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return "";
}

int wait_for_key() {
    while (!kbhit()) {
    }
    return getch();
}

// Prints each key until 'q'.
void echo_keys() {
    printf("ready\n");
    for (;;) {
        const int key = wait_for_key();
        printf("<%d>", key);
        if (key == 'q') {
            return;
        }
    }
}

void count_keys_after_end() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (poll(&input, 1, -1) < 0 || !(input.revents & POLLHUP)) {
    }
    // Anything that followed the 'q' is read as keys, and dropped.
    while (kbhit()) {
        getch();
    }
    int waiting = 0;
    for (int i = 0; i < 1000; ++i) {
        waiting += kbhit() != 0;
    }
    printf("after end: %d\n", waiting);
}

[[noreturn]] void run_probe(const std::string& mode) {
    // SIGQUIT must not leave core files behind.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);

    console_start();
    if (mode == "keys") {
        echo_keys();
        printf("\nbye\n");
        std::exit(0);
    }
    if (mode == "eof") {
        echo_keys();
        count_keys_after_end();
        std::exit(0);
    }
    if (mode == "hold") {
        printf("ready\n");
        for (;;) {
            pause();
        }
    }
    if (mode == "output") {
        for (int i = 0; i < 600; ++i) {
            putchar('x');
        }
        _exit(0);
    }
    fprintf(stderr, "unknown console probe mode %s\n", mode.c_str());
    _exit(2);
}

// Runs before main: a probe never gets to the tests.
[[maybe_unused]] const bool probe_requested = [] {
    const std::string mode = requested_mode();
    if (!mode.empty()) {
        run_probe(mode);
    }
    return false;
}();

}  // namespace

std::vector<std::string> console_probe_command(const std::string& mode) {
    return {this_executable(), std::string(ModeOption) + mode};
}
