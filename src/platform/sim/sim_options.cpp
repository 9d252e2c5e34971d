#include "sim_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "program_arguments.h"
#include "sim_option_table.h"

namespace {

void Help() {
    printf("ravlo-sim: ravlo on a virtual PC with a virtual GameBoy on its parallel port 1 (378h).\n");
    printf("Usage: ravlo-sim [virtual PC options] [ravlo options]\n");
    for (const SimOptionEntry& entry : SimOptions) {
        fputs(entry.help, stdout);
    }
}

[[noreturn]] void Bad(const char* option, const char* what) {
    fprintf(stderr, "ravlo-sim: %s %s\n", option, what);
    exit(1);
}

// The whole of text as a decimal number from low to high.
unsigned long long Number(const char* option, const char* text, unsigned long long low,
                          unsigned long long high, const char* what) {
    if (text == nullptr) {
        Bad(option, what);
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = strtoull(text, &end, 10);
    if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || value < low || value > high) {
        Bad(option, what);
    }
    return value;
}

// A chance from 0 to 1 as a decimal with at most six places ("0.0001",
// "1", ".5"), in parts per million.
uint64_t Chance(const char* option, const char* text) {
    const char* what = "needs a chance from 0 to 1 with at most six decimal places";
    if (text == nullptr || *text == '\0') {
        Bad(option, what);
    }
    uint64_t ppm = 0;
    const char* at = text;
    if (*at == '0' || *at == '1') {
        ppm = static_cast<uint64_t>(*at - '0') * 1000000;
        at++;
    }
    if (*at == '.') {
        at++;
        uint64_t scale = 100000;
        const char* digits = at;
        while (*at >= '0' && *at <= '9' && scale > 0) {
            ppm += static_cast<uint64_t>(*at - '0') * scale;
            scale /= 10;
            at++;
        }
        if (at == digits) {
            Bad(option, what);
        }
    } else if (at == text) {
        Bad(option, what);
    }
    if (*at != '\0' || ppm > 1000000) {
        Bad(option, what);
    }
    return ppm;
}

// Ends with status 1 when one of the program's arguments (argv[first] on,
// the values of its options skipped) is an option of the virtual PC.
void RefuseLateOptions(int first, int argc, char** argv) {
    for (int arg = first; arg < argc; arg++) {
        const char* option = argv[arg];
        if (ProgramOptionTakesValue(option)) {
            arg++;  // its value
            continue;
        }
        // One given after them would be taken for the program's and refused
        // only once the program has started, after the files of the options
        // before it were made.
        if (FindSimOption(option) != nullptr) {
            fprintf(stderr, "ravlo-sim: %s comes after the program's options; give the virtual PC's options first\n",
                    option);
            exit(1);
        }
    }
}

const char* Path(const char* option, const char* text) {
    if (text == nullptr || *text == '\0') {
        Bad(option, "needs a file name");
    }
    return text;
}

}  // namespace

VirtualPcOptions take_virtual_pc_options(int* argc, char*** argv) {
    VirtualPcOptions options;
    options.random_phase = true;
    options.random_seed = true;
    int arg = 1;
    while (arg < *argc) {
        const char* option = (*argv)[arg];
        const SimOptionEntry* entry = FindSimOption(option);
        if (entry == nullptr) {
            break;  // not ours: the program's arguments start here
        }
        const char* value = nullptr;
        if (entry->takes_value) {
            value = arg + 1 < *argc ? (*argv)[arg + 1] : nullptr;
            arg++;
        }
        arg++;
        switch (entry->option) {
            case SimOption::Phase:
                options.random_phase = false;
                options.device.phase = static_cast<int>(Number(option, value, 0, 7, "needs a number from 0 to 7"));
                break;
            case SimOption::AckDelay:
                options.device.ack_delay =
                    static_cast<int>(Number(option, value, 1, 1000000, "needs a number from 1 to 1000000"));
                break;
            case SimOption::Slip:
                options.device.slip = Number(option, value, 1, UINT64_MAX, "needs an exchange number from 1 up");
                break;
            case SimOption::PortNs:
                options.port_ns =
                    Number(option, value, 0, 1000000, "needs a number of nanoseconds from 0 to 1000000");
                break;
            case SimOption::RearmUs:
                options.device.rearm_ns =
                    1000 * Number(option, value, 0, 1000000, "needs a number of microseconds from 0 to 1000000");
                break;
            case SimOption::JitterUs:
                options.device.jitter_ns =
                    1000 * Number(option, value, 0, 1000000, "needs a number of microseconds from 0 to 1000000");
                break;
            case SimOption::BusyChance:
                options.device.busy_ppm = Chance(option, value);
                break;
            case SimOption::BusyUs:
                options.device.busy_ns =
                    1000 * Number(option, value, 0, 1000000, "needs a number of microseconds from 0 to 1000000");
                break;
            case SimOption::RunOnMs:
                options.device.quiet_ns = 1000000 * Number(option, value, 0, 86400000,
                                                           "needs a number of milliseconds from 0 to 86400000");
                break;
            case SimOption::Seed:
                options.random_seed = false;
                options.device.seed = Number(option, value, 0, UINT64_MAX, "needs a number");
                break;
            case SimOption::Trace:
                options.trace_path = Path(option, value);
                break;
            case SimOption::State:
                options.state_path = Path(option, value);
                break;
            case SimOption::Keylog:
                options.keylog_path = Path(option, value);
                break;
            case SimOption::Screenshot:
                options.screenshot_path = Path(option, value);
                break;
            case SimOption::Transcript:
                options.transcript_path = Path(option, value);
                break;
            case SimOption::Screen:
                options.show_screen = true;
                break;
            case SimOption::Silent:
                options.device.silent = true;
                break;
            case SimOption::Ideal:
                options.device.ideal = true;
                break;
            case SimOption::Report:
                options.report = true;
                break;
            case SimOption::NoPort:
                options.no_port = true;
                break;
            case SimOption::Help:
                Help();
                exit(0);
        }
    }
    RefuseLateOptions(arg, *argc, *argv);
    // The program's arguments follow argv[0] unchanged.
    (*argv)[arg - 1] = (*argv)[0];
    *argv += arg - 1;
    *argc -= arg - 1;
    return options;
}
