// An action ended by a signal while its standard output goes to a pipe or a
// file, as in a script or a log: what it printed up to then is there, not
// lost in a buffer the signal's default action never empties.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "child_process.h"
#include "messages.h"
#include "sim_fixture.h"

namespace {

using namespace messages;

class SignalOutput : public SimFixture {};

// Whether the process waits in poll(), as a download does for the rest of a
// FIFO.
bool WaitsInPoll(pid_t pid) {
    return read_file("/proc/" + std::to_string(pid) + "/wchan").find("poll") != std::string::npos;
}

// The pid a shell wrote to path, 0 until it has.
pid_t PidIn(const std::string& path) {
    const std::string text = read_file(path);
    return text.empty() || text.back() != '\n' ? 0 : static_cast<pid_t>(std::stol(text));
}

TEST_F(SignalOutput, AnEndingSignalKeepsWhatTheActionPrintedIntoAPipe) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        const std::string fifo = dir.file("slow.bas");
        const std::string pid_file = dir.file("pid");
        unlink(fifo.c_str());
        unlink(pid_file.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        const int writer = open(fifo.c_str(), O_RDWR);  // held open: the file goes on
        ASSERT_GE(writer, 0);
        ASSERT_EQ(write(writer, "10 PRINT \"A\"\n", 13), 13);
        // A shell that says its pid and becomes ravlo-sim, its output in
        // run_child's pipe.
        std::string command = "echo $$ > '" + pid_file + ".new' && mv '" + pid_file + ".new' '" + pid_file + "' && exec";
        for (const std::string& arg : sim({"-n", "-d", fifo})) {
            command += " '" + arg + "'";
        }
        ChildResult run;
        std::thread shell([&] { run = run_child({"/bin/sh", "-c", command}, "", "", 120); });
        pid_t pid = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until && (pid == 0 || !WaitsInPoll(pid))) {
            pid = PidIn(pid_file);
            std::this_thread::yield();
        }
        ASSERT_NE(pid, 0);
        kill(pid, signal_number);
        shell.join();
        close(writer);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.signal, signal_number) << run.err;
        EXPECT_EQ(run.out, Banner + PortOne + Download) << run.err;
    }
}

}  // namespace
