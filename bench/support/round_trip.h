// The benchmarks' round trip: a 4 KiB program downloaded after "new" and
// uploaded back in one command line, run as a user runs it.
#pragma once

#include <string>
#include <vector>

constexpr int ProgramBytes = 4096;

// The program, in the form the interpreter lists it: numbered REM lines with
// CR LF ends, exactly ProgramBytes long.
std::string Program();

struct Run {
    bool locked = false;  // both actions found the lock
    bool exact = false;   // the listing came back byte for byte, no hint answered
    long long exchanges = -1;  // from ravlo-sim's report, -1 without one
    long long pulses_missed = -1;
    long long violations = -1;
    double seconds = 0;   // the run's wall time
    std::string err;      // the program's standard error
};

// What the program's standard input holds while it runs.
enum class Keys {
    EscOnHint,  // an ESC each time the hint of a stalled wait comes on standard error
    None,       // nothing: it is at its end from the start
};

// command (an executable and its options) with "-n -d program.bas -u
// back.bas" after it, in dir (which holds program.bas, and where back.bas
// is written anew). A run that goes on for limit_seconds is killed: a link
// out of step may list garbage for ever.
Run RoundTripWith(const std::vector<std::string>& command, const std::string& dir, Keys keys,
                  int limit_seconds = 600);

// ravlo-sim --report --seed 1 --phase 3 --state dir/gameboy.state [device
// options] timing, with a new GameBoy each time, a stalled wait ended with
// ESC: the sweeps' round trip.
Run RoundTrip(const std::string& dir, const std::vector<std::string>& device, const std::vector<std::string>& timing,
              int limit_seconds = 600);

// A fresh folder holding program.bas.
std::string ProgramDir();

// The file at path, whole.
std::string ReadFile(const std::string& path);

double NowSeconds();
