#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// The signals a program run from an interactive shell starts with at their
// default actions, whatever the test process does with them.
constexpr int DefaultSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGTSTP,
                                  SIGTTIN, SIGTTOU};

// The stand-in for an interactive shell, in the session leader after the
// fork: runs the program as a job in the foreground, reports its process,
// its stops ('S') and continuations ('C') on events, and ends as the program
// ended. System calls only.
[[noreturn]] void run_as_job(char* const* args, int events) {
    const pid_t program = fork();
    if (program < 0) {
        _exit(127);
    }
    if (program == 0) {
        // Into a group of its own, made the foreground one before the program
        // runs; a background group would be stopped for that.
        sigset_t ttou;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, nullptr);
        setpgid(0, 0);
        tcsetpgrp(STDOUT_FILENO, getpid());
        sigprocmask(SIG_UNBLOCK, &ttou, nullptr);
        execv(args[0], args);
        _exit(127);
    }
    setpgid(program, program);
    if (write(events, &program, sizeof program) != static_cast<ssize_t>(sizeof program)) {
        _exit(127);
    }
    for (;;) {
        int status = 0;
        if (waitpid(program, &status, WUNTRACED | WCONTINUED) != program) {
            continue;
        }
        if (WIFSTOPPED(status) || WIFCONTINUED(status)) {
            const char event = WIFSTOPPED(status) ? 'S' : 'C';
            if (write(events, &event, 1) != 1) {
                _exit(127);
            }
            continue;
        }
        if (WIFEXITED(status)) {
            _exit(WEXITSTATUS(status));
        }
        // Ended by a signal: so does the stand-in, without a core file.
        const int signal_number = WTERMSIG(status);
        signal(signal_number, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal_number);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        kill(getpid(), signal_number);
        _exit(128 + signal_number);
    }
}

PtyExit exit_of(int wait_status) {
    PtyExit result;
    result.exited = true;
    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.signal = WTERMSIG(wait_status);
    }
    return result;
}

int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count() > 100 ? 100 : left.count());
}

}  // namespace

termios cooked_settings() {
    termios settings{};
    settings.c_iflag = ICRNL | IXON | IUTF8;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_cflag = CS8 | CREAD | HUPCL;
    settings.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOKE;
    settings.c_cc[VINTR] = 3;
    settings.c_cc[VQUIT] = 28;
    settings.c_cc[VERASE] = 8;
    settings.c_cc[VKILL] = 21;
    settings.c_cc[VEOF] = 4;
    settings.c_cc[VSTART] = 17;
    settings.c_cc[VSTOP] = 19;
    settings.c_cc[VSUSP] = 26;
    settings.c_cc[VMIN] = 1;
    cfsetispeed(&settings, B38400);
    cfsetospeed(&settings, B38400);
    return settings;
}

PtySession::PtySession(const std::vector<std::string>& argv, const PtyOptions& options) {
    if (argv.empty()) {
        throw std::runtime_error("PtySession: no program given");
    }
    // Everything the child needs is made before the fork: after it, the child
    // only makes system calls.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

    int input_pipe[2] = {-1, -1};
    if (options.input_from_pipe && pipe2(input_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("PtySession: pipe failed");
    }
    int events[2] = {-1, -1};
    if (options.job_control && pipe2(events, O_CLOEXEC) != 0) {
        throw std::runtime_error("PtySession: pipe failed");
    }
    termios settings{};
    if (options.settings) {
        settings = *options.settings;
    }
    winsize window{};
    window.ws_row = options.rows;
    window.ws_col = options.columns;

    // Writing to the input of a program that has ended must fail, not end
    // the test.
    signal(SIGPIPE, SIG_IGN);

    pid_ = forkpty(&master_, nullptr, options.settings ? &settings : nullptr, &window);
    if (pid_ < 0) {
        if (input_pipe[0] >= 0) {
            close(input_pipe[0]);
            close(input_pipe[1]);
        }
        throw std::runtime_error("PtySession: forkpty failed");
    }
    if (pid_ == 0) {
        if (input_pipe[0] >= 0) {
            dup2(input_pipe[0], STDIN_FILENO);
        }
        for (const int signal_number : DefaultSignals) {
            signal(signal_number, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (cwd != nullptr && chdir(cwd) != 0) {
            _exit(127);
        }
        if (events[1] >= 0) {
            run_as_job(args.data(), events[1]);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    leader_ = pid_;
    if (events[0] >= 0) {
        close(events[1]);
        job_events_ = events[0];
        // The stand-in shell tells the program's process first.
        pid_t program = -1;
        if (read(job_events_, &program, sizeof program) != static_cast<ssize_t>(sizeof program)) {
            throw std::runtime_error("PtySession: the job did not start");
        }
        pid_ = program;
    }
    if (input_pipe[0] >= 0) {
        close(input_pipe[0]);
        input_ = input_pipe[1];
    }
}

PtySession::~PtySession() {
    if (!exit_) {
        kill(pid_, SIGKILL);
        kill(leader_, SIGKILL);
        reap(true);
    }
    if (input_ >= 0) {
        close(input_);
    }
    if (job_events_ >= 0) {
        close(job_events_);
    }
    close(master_);
}

void PtySession::type(std::string_view bytes) {
    const int fd = input_ >= 0 ? input_ : master_;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (!bytes.empty()) {
        // Keep reading the output meanwhile: a program blocked on writing it
        // would never read its keys.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {master_, POLLIN, 0}};
        nfds_t count = 1;
        if (output_open_) {
            if (fd == master_) {
                fds[0].events |= POLLIN;
            } else {
                count = 2;
            }
        }
        if (poll(fds, count, milliseconds_until(deadline)) < 0 && errno != EINTR) {
            throw std::runtime_error("PtySession: poll failed");
        }
        const short output_events = fd == master_ ? fds[0].revents : fds[1].revents;
        if (output_open_ && (output_events & (POLLIN | POLLHUP))) {
            read_output(0);
        }
        if (fds[0].revents & (POLLOUT | POLLERR)) {
            const ssize_t written = write(fd, bytes.data(), bytes.size());
            if (written < 0 && errno != EINTR && errno != EAGAIN) {
                throw std::runtime_error("PtySession: the program's input is closed");
            }
            if (written > 0) {
                bytes.remove_prefix(static_cast<size_t>(written));
            }
        }
        if (Clock::now() >= deadline) {
            throw std::runtime_error("PtySession: the program does not take its input");
        }
    }
}

void PtySession::close_input() {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

bool PtySession::read_output(int wait_ms) {
    if (!output_open_) {
        return false;
    }
    pollfd fd{master_, POLLIN, 0};
    const int ready = poll(&fd, 1, wait_ms);
    if (ready <= 0) {
        return true;
    }
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
        output_.append(buffer, static_cast<size_t>(got));
        return true;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    // EIO: every process has closed the terminal.
    output_open_ = false;
    return false;
}

bool PtySession::wait_for(std::string_view text, int deadline_seconds) {
    return read_until(text, deadline_seconds).has_value();
}

std::optional<std::string> PtySession::read_until(std::string_view text, int deadline_seconds) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(deadline_seconds);
    for (;;) {
        const size_t found = output_.find(text, matched_);
        if (found != std::string::npos) {
            std::string before = output_.substr(matched_, found - matched_);
            matched_ = found + text.size();
            return before;
        }
        if (!output_open_ || Clock::now() >= deadline) {
            return std::nullopt;
        }
        read_output(milliseconds_until(deadline));
    }
}

termios PtySession::settings() const {
    termios settings{};
    if (tcgetattr(master_, &settings) != 0) {
        throw std::runtime_error("PtySession: tcgetattr failed");
    }
    return settings;
}

void PtySession::set_settings(const termios& settings) {
    if (tcsetattr(master_, TCSANOW, &settings) != 0) {
        throw std::runtime_error("PtySession: tcsetattr failed");
    }
}

void PtySession::send_signal(int signal_number) {
    if (!exit_) {
        kill(pid_, signal_number);
    }
}

bool PtySession::reap(bool wait) {
    if (exit_) {
        return true;
    }
    int status = 0;
    pid_t done;
    do {
        done = waitpid(leader_, &status, wait ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done != leader_) {
        return false;
    }
    exit_ = exit_of(status);
    return true;
}

PtyExit PtySession::wait_exit(int deadline_seconds) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(deadline_seconds);
    while (!reap(false)) {
        if (Clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            kill(leader_, SIGKILL);
            reap(true);
            PtyExit killed = *exit_;
            killed.exited = false;
            return killed;
        }
        if (output_open_) {
            read_output(milliseconds_until(deadline));
        } else {
            pollfd none{-1, 0, 0};
            poll(&none, 1, 10);
        }
    }
    // What the program wrote before it ended: the master reads it all, then
    // fails once the terminal is closed on the other side. The deadline only
    // matters when a process the program started still holds the terminal.
    const Clock::time_point drained = Clock::now() + std::chrono::seconds(2);
    while (output_open_ && Clock::now() < drained) {
        read_output(milliseconds_until(drained));
    }
    return *exit_;
}

bool PtySession::wait_job_event(char event, int deadline_seconds) {
    if (job_events_ < 0) {
        throw std::runtime_error("PtySession: no job control");
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(deadline_seconds);
    for (;;) {
        // Keep reading the output meanwhile: a program blocked on writing it
        // would never stop.
        pollfd fds[2] = {{job_events_, POLLIN, 0}, {master_, POLLIN, 0}};
        const nfds_t count = output_open_ ? 2 : 1;
        if (poll(fds, count, milliseconds_until(deadline)) < 0 && errno != EINTR) {
            throw std::runtime_error("PtySession: poll failed");
        }
        if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP))) {
            read_output(0);
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char got = 0;
            if (read(job_events_, &got, 1) != 1) {
                return false;  // the job has ended
            }
            if (got == event) {
                return true;
            }
        }
        if (Clock::now() >= deadline) {
            return false;
        }
    }
}
