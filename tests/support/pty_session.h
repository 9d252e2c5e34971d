// Runs an executable on a pseudo-terminal of its own, as a user at a terminal
// would: it is the session leader with the terminal as its controlling
// terminal and as its standard input, output and error. The test types on the
// terminal (the master side), reads what the program shows, looks at and sets
// the terminal's settings and window, sends signals and waits for the end.
//
//     PtySession session({RAVLO_SIM_PATH, "-t"});
//     ASSERT_TRUE(session.wait_for("Terminal mode.\n"));
//     session.type("\x1b");
//     const PtyExit end = session.wait_exit();
//     EXPECT_EQ(end.status, 0);
//
// Output is gathered as it is read and kept whole (output()); wait_for()
// looks only at what came after its previous match. Deadlines are safety nets
// against a hung program, not measurements: they are generous and a test
// should never rely on one passing.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A terminal as a shell leaves it, with two settings off their defaults so
// that a restore cannot be mistaken for a reset to the defaults.
termios cooked_settings();

struct PtyOptions {
    // The terminal's settings when the program starts; the system's defaults
    // for a new pseudo-terminal when not given.
    std::optional<termios> settings;
    unsigned short rows = 24;
    unsigned short columns = 80;
    // Standard input a pipe instead of the terminal (type() then writes to the
    // pipe, and close_input() gives the program the end of its input);
    // standard output and error stay on the terminal.
    bool input_from_pipe = false;
    // The working directory of the program; the test's own when empty.
    std::string cwd;
    // The program in a process group of its own, the terminal's foreground
    // group, below a small stand-in for a shell that leads the session, as
    // an interactive shell runs a job: only then does Ctrl-Z (SIGTSTP) stop
    // it, for the kernel discards a stop signal's default action in a group
    // without such a parent. wait_stopped() and wait_continued() see what
    // the stand-in sees.
    bool job_control = false;
};

// How the program ended.
struct PtyExit {
    bool exited = false;  // the program ended before the deadline
    int status = -1;      // its exit status, or -1 when a signal ended it
    int signal = 0;       // the signal that ended it, or 0
};

class PtySession {
public:
    // Starts argv[0] with the arguments argv. Throws std::runtime_error when
    // the terminal or the process cannot be made; a program that cannot be
    // executed ends with status 127.
    explicit PtySession(const std::vector<std::string>& argv, const PtyOptions& options = {});
    // Kills the program if it is still running, and waits for it.
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // The program's process.
    pid_t pid() const { return pid_; }
    // The master side of the terminal.
    int master() const { return master_; }

    // Types the bytes, as keys on the terminal (or into the input pipe).
    void type(std::string_view bytes);
    // Closes the input pipe (input_from_pipe only): the end of the program's
    // input.
    void close_input();

    // Reads the program's output until text appears after the previous match,
    // and moves past it. False when the output ends or deadline_seconds pass
    // first.
    bool wait_for(std::string_view text, int deadline_seconds = 20);
    // The same, giving the output between the previous match and this one;
    // nothing when text did not come.
    std::optional<std::string> read_until(std::string_view text, int deadline_seconds = 20);
    // All output read so far.
    const std::string& output() const { return output_; }
    // The output after the previous match of wait_for().
    std::string unmatched_output() const { return output_.substr(matched_); }

    // The terminal's settings as they are now (the program's, while it runs).
    termios settings() const;
    void set_settings(const termios& settings);
    // Reads the program's output until done() holds; false when
    // deadline_seconds pass first.
    template <typename Condition>
    bool wait_until(Condition done, int deadline_seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadline_seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            read_output(10);
        }
        return true;
    }
    // Reads the program's output until the terminal's settings satisfy
    // wanted; false when deadline_seconds pass first.
    template <typename Wanted>
    bool wait_for_settings(Wanted wanted, int deadline_seconds = 20) {
        return wait_until([&] { return wanted(settings()); }, deadline_seconds);
    }

    // With job_control: waits until the program has stopped, or has been
    // continued; false when it ends or deadline_seconds pass first.
    bool wait_stopped(int deadline_seconds = 20) { return wait_job_event('S', deadline_seconds); }
    bool wait_continued(int deadline_seconds = 20) { return wait_job_event('C', deadline_seconds); }

    // Sends the signal to the program.
    void send_signal(int signal_number);
    // Waits until the program ends, reading its output meanwhile; on the
    // deadline it is killed and exited is false.
    PtyExit wait_exit(int deadline_seconds = 20);

private:
    // Reads what is there, waiting up to wait_ms for something; false once
    // the output has ended.
    bool read_output(int wait_ms);
    bool reap(bool wait);
    bool wait_job_event(char event, int deadline_seconds);

    pid_t pid_ = -1;     // the program
    pid_t leader_ = -1;  // the process this one waits for: the program, or the stand-in shell
    int job_events_ = -1;  // what the stand-in shell reports
    int master_ = -1;
    int input_ = -1;  // the write end of the input pipe, if any
    bool output_open_ = true;
    std::optional<PtyExit> exit_;
    std::string output_;
    size_t matched_ = 0;
};
