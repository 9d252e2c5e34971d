#include "round_trip.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The count of "name value" in ravlo-sim's report, -1 when missing.
long long Probe(const std::string& err, const std::string& name) {
    const std::string key = "ravlo-sim: " + name + " ";
    const size_t at = err.rfind(key);
    return at == std::string::npos ? -1 : atoll(err.c_str() + at + key.size());
}

// The hints of a stalled wait, each to be answered with ESC; the program's
// other words (a -w too fast, the gap -g auto chose) want no answer.
int Hints(const std::string& err) {
    int count = 0;
    for (const char* hint : {"ravlo: no answer from the GameBoy", "ravlo: the GameBoy has not answered"}) {
        for (size_t at = err.find(hint); at != std::string::npos; at = err.find(hint, at + 1)) {
            count++;
        }
    }
    return count;
}

}  // namespace

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

double NowSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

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

std::string ProgramDir() {
    std::string dir = (std::filesystem::temp_directory_path() / "ravlo-round-trip-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
        perror("mkdtemp");
        exit(1);
    }
    std::ofstream file(dir + "/program.bas", std::ios::binary);
    file << Program();
    return dir;
}

Run RoundTripWith(const std::vector<std::string>& command, const std::string& dir, Keys keys,
                  int limit_seconds) {
    const std::string program = dir + "/program.bas";
    const std::string back = dir + "/back.bas";
    unlink(back.c_str());
    std::vector<std::string> args = command;
    args.insert(args.end(), {"-n", "-d", program, "-u", back});
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    argv.push_back(nullptr);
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
        execv(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (keys == Keys::None) {
        close(in[1]);
        in[1] = -1;
    }
    std::string out_text, err_text;
    int escapes = 0;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        if (NowSeconds() - start > limit_seconds) {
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
        while (keys == Keys::EscOnHint && escapes < Hints(err_text)) {
            escapes++;
            if (write(in[1], "\x1b", 1) != 1) {
                perror("write");
            }
        }
    }
    if (in[1] >= 0) close(in[1]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);

    Run run;
    run.seconds = NowSeconds() - start;
    run.locked = out_text.find("Downloading file...") != std::string::npos &&
                 out_text.find("Uploading file...") != std::string::npos;
    run.exact = escapes == 0 && ReadFile(back) == ReadFile(program);
    run.pulses_missed = Probe(err_text, "pulses_missed");
    run.violations = Probe(err_text, "timing_violations");
    run.exchanges = Probe(err_text, "exchanges");
    run.err = err_text;
    return run;
}

Run RoundTrip(const std::string& dir, const std::vector<std::string>& device, const std::vector<std::string>& timing,
              int limit_seconds) {
    const std::string state = dir + "/gameboy.state";
    unlink(state.c_str());
    std::vector<std::string> command{RAVLO_SIM_PATH, "--report", "--seed", "1", "--phase", "3", "--state", state};
    command.insert(command.end(), device.begin(), device.end());
    command.insert(command.end(), timing.begin(), timing.end());
    return RoundTripWith(command, dir, Keys::EscOnHint, limit_seconds);
}
