// Which -w the timed virtual GameBoy needs on this PC. Runs ravlo-sim as a
// user does, at its defaults (re-arm 30 us, jitter up to 6 us, 1 us per
// register access), with a 4 KiB program downloaded and uploaded back in one
// command line, and reports
//   - the table of -w 500 to 16000: lock found, pulses missed, round trip time;
//   - the smallest -w at which the round trip comes back byte for byte with
//     no missed pulse, next to what the rule predicts from the spin time
//     measured here: three spins of -w counts and four register accesses
//     must outlast the GameBoy's re-arm time and its jitter.
// A run that stalls is ended as a user would end it: with ESC once the
// program's hint comes on standard error.
//
//   ravlo_wait_sweep            the table and the threshold
//   ravlo_wait_sweep --table    the table alone
//   ravlo_wait_sweep --threshold
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "link/port.h"

namespace {

constexpr double RearmNs = 30000;
constexpr double JitterNs = 6000;
constexpr double PortNs = 1000;
constexpr int ProgramBytes = 4096;
constexpr int RunLimitSeconds = 600;  // a safety net for a run that hangs

double NowSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One spin count of delay2, in nanoseconds: the best of several spins. A
// processor that has been idle runs slower for a while: a warm-up first.
double SpinNs() {
    constexpr int16_t Count = 20000;
    const double warm_until = NowSeconds() + 0.5;
    while (NowSeconds() < warm_until) {
        delay2(Count);
    }
    double best = 0;
    for (int i = 0; i < 200; i++) {
        const double start = NowSeconds();
        delay2(Count);
        const double spent = (NowSeconds() - start) * 1e9 / Count;
        if (i == 0 || spent < best) {
            best = spent;
        }
    }
    return best;
}

// The least -w that the rule gives: 3 w spin + 4 port > re-arm + jitter.
double RuleThreshold(double spin_ns) {
    return (RearmNs + JitterNs - 4 * PortNs) / (3 * spin_ns);
}

// A program of exactly ProgramBytes, in the form the interpreter lists it:
// numbered REM lines with CR LF ends.
std::string Program() {
    std::string program;
    for (int number = 10;; number += 10) {
        std::string line = std::to_string(number) + " REM LINE " + std::to_string(number) + " OF FOUR KILOBYTES";
        if (program.size() + line.size() + 2 + 40 > ProgramBytes) {
            line = std::to_string(number) + " REM ";
            line += std::string(ProgramBytes - program.size() - line.size() - 2, 'X');
            return program + line + "\r\n";
        }
        program += line + "\r\n";
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The fastest spin seen so far: measured before the sweep and after every
// run, since the processor's speed changes with its load.
double FastestSpinNs = 0;

void MeasureSpin() {
    const double now = SpinNs();
    if (FastestSpinNs == 0 || now < FastestSpinNs) {
        FastestSpinNs = now;
    }
}

struct Run {
    int wait = 0;
    bool locked = false;  // both actions found the lock
    bool exact = false;   // the listing came back byte for byte
    long long pulses_missed = -1;
    long long violations = -1;
    double seconds = 0;
};

// The count of "name value" in ravlo-sim's report, -1 when missing.
long long Probe(const std::string& err, const std::string& name) {
    const std::string key = "ravlo-sim: " + name + " ";
    const size_t at = err.rfind(key);
    return at == std::string::npos ? -1 : atoll(err.c_str() + at + key.size());
}

int Hints(const std::string& err) {
    int count = 0;
    for (size_t at = err.find("\nravlo: "); at != std::string::npos; at = err.find("\nravlo: ", at + 1)) {
        count++;
    }
    return count + (err.rfind("ravlo: ", 0) == 0 ? 1 : 0);
}

// ravlo-sim -w wait -n -d program -u back, with ESC typed for each hint.
Run RoundTrip(const std::string& dir, int wait) {
    const std::string program = dir + "/program.bas";
    const std::string back = dir + "/back.bas";
    const std::string state = dir + "/gameboy.state";
    unlink(back.c_str());
    unlink(state.c_str());
    const std::string wait_text = std::to_string(wait);
    const char* argv[] = {RAVLO_SIM_PATH, "--report", "--seed", "1", "--phase", "3", "--state", state.c_str(),
                          "-w", wait_text.c_str(), "-n", "-d", program.c_str(), "-u", back.c_str(), nullptr};
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        perror("pipe");
        exit(1);
    }
    const double start = NowSeconds();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        execv(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    std::string out_text, err_text;
    int escapes = 0;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        if (NowSeconds() - start > RunLimitSeconds) {
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
        if (poll(fds, 2, 1000) <= 0) {
            continue;
        }
        char buffer[4096];
        for (int i = 0; i < 2; i++) {
            if (fds[i].revents == 0) continue;
            const ssize_t got = read(i == 0 ? out[0] : err[0], buffer, sizeof buffer);
            if (got <= 0) {
                (i == 0 ? out_open : err_open) = false;
                continue;
            }
            (i == 0 ? out_text : err_text).append(buffer, static_cast<size_t>(got));
        }
        // A hint: the wait has gone on for seconds, and ESC ends it.
        while (escapes < Hints(err_text)) {
            escapes++;
            if (write(in[1], "\x1b", 1) != 1) {
                perror("write");
            }
        }
    }
    close(in[1]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);

    Run run;
    run.wait = wait;
    run.seconds = NowSeconds() - start;
    run.locked = out_text.find("Downloading file...") != std::string::npos &&
                 out_text.find("Uploading file...") != std::string::npos;
    run.exact = escapes == 0 && ReadFile(back) == ReadFile(program);
    run.pulses_missed = Probe(err_text, "pulses_missed");
    run.violations = Probe(err_text, "timing_violations");
    MeasureSpin();
    return run;
}

bool Good(const Run& run) {
    return run.exact && run.pulses_missed == 0;
}

void PrintRun(const Run& run) {
    char time[32] = "-";
    if (run.exact) {
        snprintf(time, sizeof time, "%.1f s", run.seconds);
    }
    printf("| %6d | %-10s | %13lld | %-16s | %-13s |\n", run.wait, run.locked ? "yes" : "no", run.pulses_missed,
           time, run.exact ? "yes" : "no");
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const bool table = argc < 2 || strcmp(argv[1], "--table") == 0;
    const bool threshold = argc < 2 || strcmp(argv[1], "--threshold") == 0;

    std::string dir_template = (std::filesystem::temp_directory_path() / "ravlo-sweep-XXXXXX").string();
    if (mkdtemp(dir_template.data()) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    const std::string dir = dir_template;
    {
        std::ofstream file(dir + "/program.bas", std::ios::binary);
        file << Program();
    }

    MeasureSpin();
    printf("one spin count of delay2 before the sweep: %.3f ns\n\n", FastestSpinNs);

    if (table) {
        printf("| -w     | lock found | pulses missed | 4 KiB round trip | byte for byte |\n");
        printf("|--------|------------|---------------|------------------|---------------|\n");
        for (const int wait : {500, 1000, 2000, 4000, 8000, 16000}) {
            PrintRun(RoundTrip(dir, wait));
        }
        printf("\none spin count of delay2, the fastest seen: %.3f ns\n\n", FastestSpinNs);
    }
    if (threshold) {
        // Bisection between a -w that fails and one that works, to 1%.
        const double first_rule = RuleThreshold(FastestSpinNs);
        int low = static_cast<int>(first_rule / 2);
        int high = static_cast<int>(first_rule * 2);
        if (!Good(RoundTrip(dir, high)) || Good(RoundTrip(dir, low))) {
            printf("no threshold between -w %d and %d\n", low, high);
            return 1;
        }
        while (high - low > high / 100) {
            const int middle = (low + high) / 2;
            const Run run = RoundTrip(dir, middle);
            printf("  -w %5d: %s, %lld pulses missed\n", middle, Good(run) ? "exact" : "fails", run.pulses_missed);
            fflush(stdout);
            if (Good(run)) {
                high = middle;
            } else {
                low = middle;
            }
        }
        const double rule = RuleThreshold(FastestSpinNs);
        printf("one spin count of delay2, the fastest seen: %.3f ns\n", FastestSpinNs);
        printf("the rule: 3 x w x %.3f ns + 4 x %.0f ns > %.0f + %.0f ns gives w > %.0f\n", FastestSpinNs, PortNs,
               RearmNs, JitterNs, rule);
        printf("smallest -w with an exact round trip and no missed pulse: %d (the rule: %.0f, %+.1f%%)\n", high, rule,
               100.0 * (high - rule) / rule);
        if (std::fabs(high - rule) > 0.1 * rule) {
            printf("the rule and the measurement disagree by more than 10%%\n");
            std::filesystem::remove_all(dir);
            return 1;
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
