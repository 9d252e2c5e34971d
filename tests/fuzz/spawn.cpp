/*
 * Runs a program as a child process with its standard streams tied to files, and provides the
 * scratch folder and whole-file reads and writes that go with such runs. The parent waits on a
 * process descriptor with a time limit, then reaps the child and sorts its end into exit status or
 * signal. A failed fork or folder creation aborts the run.
 */
#include "spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

SpawnResult spawn_and_wait(const std::vector<std::string>& argv, const std::string& input_path,
                           const std::string& output_path, const std::string& error_path,
                           const std::string& cwd, int timeout_ms) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    // execv finds the end of the list by this null; the other pointers borrow argv's strings.
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        abort();
    }
    if (pid == 0) {
        const int in = open(input_path.c_str(), O_RDONLY);
        const int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The three paths are opened before chdir, so relative ones resolve against the caller's
        // folder, while a relative args[0] resolves against cwd.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    SpawnResult result;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd fd{pidfd, POLLIN, 0};
        int ready;
        do {
            ready = poll(&fd, 1, timeout_ms);
        } while (ready < 0 && errno == EINTR);
        // Zero means timeout_ms ran out. The child is not reaped yet, so its pid cannot have been
        // reused; waitpid below then reports SIGKILL, giving timed_out together with signal 9.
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
    return result;
}

FuzzFolder::FuzzFolder(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp overwrites the XXXXXX in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    path_ = pattern;
}

FuzzFolder::~FuzzFolder() {
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened reads as an empty string.
std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_whole_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
