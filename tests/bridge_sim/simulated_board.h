// ravlo-bridge-sim run as a user runs it beside ravlo: started with its
// options, its serial line's path read from its first line, ended by
// closing its standard input. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class SimulatedBoard {
public:
    // options: ravlo-bridge-sim's own. A fixed seed and phase unless given.
    explicit SimulatedBoard(std::vector<std::string> options = {});
    ~SimulatedBoard();
    SimulatedBoard(const SimulatedBoard&) = delete;
    SimulatedBoard& operator=(const SimulatedBoard&) = delete;

    // The pseudo-terminal that ravlo --bridge opens.
    const std::string& path() const { return path_; }

    // What the board says on its standard output after the path
    // (--say-ready): what has come so far is let go; and a wait of at most
    // seconds for a line, false when it did not come.
    void skip_lines();
    bool wait_for_line(const std::string& line, int seconds);

    // Ends the board (its standard input closes; with a signal, that signal
    // first) and returns its report line, "bridge: simulated ...".
    std::string finish(int signal = 0);

    // How the board ended: its exit status, or -1 when a signal ended it.
    int status() const { return status_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string path_;
    std::string report_file_;
    std::string dir_;
};

// A figure of the report: the number before name ("3 asked again").
unsigned long long report_figure(const std::string& report, const std::string& name);
