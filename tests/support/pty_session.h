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

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    void set_window(unsigned short rows, unsigned short columns);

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

    pid_t pid_ = -1;
    int master_ = -1;
    int input_ = -1;  // the write end of the input pipe, if any
    bool output_open_ = true;
    std::optional<PtyExit> exit_;
    std::string output_;
    size_t matched_ = 0;
};
