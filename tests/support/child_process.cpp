#include "child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Occurrences of text in haystack.
size_t Count(const std::string& haystack, const std::string& text) {
    size_t count = 0;
    for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + text.size())) {
        count++;
    }
    return count;
}

// Starts argv[0] with the arguments argv, its standard streams and folder
// set by actions. posix_spawn, not fork: a fuzzer's address space is large,
// and copying its tables for every child would cost more than the child's
// run. The child's id, or 0 with posix_spawn's error in error.
pid_t Start(const std::vector<std::string>& argv, const posix_spawn_file_actions_t& actions, int& error) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    return error == 0 ? pid : 0;
}

// Waits for the child to end, killing it at deadline (on Now's clock), and
// says how it ended.
void Finish(pid_t pid, double deadline, SpawnResult& result) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd fd{pidfd, POLLIN, 0};
        int ready;
        do {
            const double left_ms = std::ceil((deadline - Now()) * 1000);
            ready = poll(&fd, 1, left_ms > 0 ? static_cast<int>(left_ms) : 0);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
        }
        close(pidfd);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
}

// run_child, and with a prompt the answers: reply written to standard input
// for each time prompt appears on standard error, which then stays open.
ChildResult Run(const std::vector<std::string>& argv, const std::string& input, const std::string& cwd,
                int timeout_seconds, const std::string& prompt, const std::string& reply) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (!cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    }
    int error = 0;
    const pid_t pid = Start(argv, actions, error);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    ChildResult result;
    if (pid == 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        result.status = 127;
        return result;
    }
    signal(SIGPIPE, SIG_IGN);

    size_t written = 0;
    size_t answered = 0;
    int in_fd = in[1];
    std::string pending = input;
    if (pending.empty() && prompt.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    const double deadline = Now() + timeout_seconds;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out[0], POLLIN, 0};
        if (err_open) fds[n++] = {err[0], POLLIN, 0};
        if (in_fd >= 0 && written < pending.size()) fds[n++] = {in_fd, POLLOUT, 0};
        const int ready = poll(fds, n, 200);
        if (Now() > deadline) {
            break;  // Finish kills it
        }
        if (ready <= 0) {
            continue;
        }
        for (int i = 0; i < n; i++) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in_fd) {
                const ssize_t w = write(in_fd, pending.data() + written, pending.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w < 0 || (written == pending.size() && prompt.empty())) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buffer[65536];
            const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            std::string& sink = fds[i].fd == out[0] ? result.out : result.err;
            if (r > 0) {
                sink.append(buffer, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                if (fds[i].fd == out[0]) out_open = false; else err_open = false;
            }
        }
        if (!prompt.empty()) {
            for (const size_t seen = Count(result.err, prompt); answered < seen; answered++) {
                pending += reply;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    close(out[0]);
    close(err[0]);
    Finish(pid, deadline, result);
    return result;
}

}  // namespace

ChildResult run_child(const std::vector<std::string>& argv, const std::string& input,
                      const std::string& cwd, int timeout_seconds) {
    return Run(argv, input, cwd, timeout_seconds, "", "");
}

ChildResult run_child_answering(const std::vector<std::string>& argv, const std::string& prompt,
                                const std::string& reply, const std::string& cwd, int timeout_seconds) {
    return Run(argv, "", cwd, timeout_seconds, prompt, reply);
}

SpawnResult spawn_and_wait(const std::vector<std::string>& argv, const std::string& input_path,
                           const std::string& output_path, const std::string& error_path,
                           const std::string& cwd, int timeout_ms) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (!cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    }
    const double deadline = Now() + timeout_ms / 1000.0;
    int error = 0;
    const pid_t pid = Start(argv, actions, error);
    posix_spawn_file_actions_destroy(&actions);
    if (pid == 0) {
        fprintf(stderr, "cannot start %s: %s\n", argv.at(0).c_str(), strerror(error));
        abort();
    }
    SpawnResult result;
    Finish(pid, deadline, result);
    return result;
}

