#include "simulated_board.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

constexpr int StartSeconds = 30;
constexpr int EndSeconds = 30;

bool Has(const std::vector<std::string>& options, const char* name) {
    for (const std::string& option : options) {
        if (option == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

SimulatedBoard::SimulatedBoard(std::vector<std::string> options) {
    char dir_template[] = "/tmp/ravlo-board-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) {
        throw std::runtime_error("mkdtemp");
    }
    dir_ = dir_template;
    report_file_ = dir_ + "/report";
    if (!Has(options, "--seed")) {
        options.insert(options.end(), {"--seed", "19"});
    }
    if (!Has(options, "--phase")) {
        options.insert(options.end(), {"--phase", "3"});
    }
    options.insert(options.begin(), {RAVLO_BRIDGE_SIM_PATH, "--report"});

    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        const int err = open(report_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        std::vector<char*> argv;
        for (std::string& option : options) {
            argv.push_back(option.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    // The first line: the path.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(StartSeconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd fd = {out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char c;
        if (read(out[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        path_.push_back(c);
    }
    // Kept open for what it says after (--say-ready).
    output_ = out[0];
    if (path_.empty()) {
        throw std::runtime_error("ravlo-bridge-sim printed no path");
    }
}

void SimulatedBoard::skip_lines() {
    pollfd fd = {output_, POLLIN, 0};
    char buffer[4096];
    while (output_ >= 0 && poll(&fd, 1, 0) > 0 && read(output_, buffer, sizeof buffer) > 0) {
    }
}

bool SimulatedBoard::wait_for_line(const std::string& line, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string got;
    while (output_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd fd = {output_, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char c;
        if (read(output_, &c, 1) != 1) {
            return false;
        }
        if (c != '\n') {
            got.push_back(c);
        } else if (got == line) {
            return true;
        } else {
            got.clear();
        }
    }
    return false;
}

std::string SimulatedBoard::finish(int signal) {
    if (pid_ > 0) {
        if (signal != 0) {
            kill(pid_, signal);
        }
        close(input_);
        input_ = -1;
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(EndSeconds);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            pollfd none{};
            poll(&none, 0, 10);
        }
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        close(output_);
        output_ = -1;
    }
    std::ifstream file(report_file_);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    const size_t at = all.find("bridge: simulated");
    return at == std::string::npos ? all : all.substr(at);
}

SimulatedBoard::~SimulatedBoard() {
    finish();
    unlink(report_file_.c_str());
    rmdir(dir_.c_str());
}

unsigned long long report_figure(const std::string& report, const std::string& name) {
    const size_t at = report.find(" " + name);
    if (at == std::string::npos) {
        return ~0ull;
    }
    size_t start = at;
    while (start > 0 && report[start - 1] >= '0' && report[start - 1] <= '9') {
        start--;
    }
    return strtoull(report.c_str() + start, nullptr, 10);
}
