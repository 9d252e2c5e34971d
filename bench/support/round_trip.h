// A 4 KiB program downloaded after "new" and uploaded back in one command
// line of ravlo-sim, run as a user runs it: a wait that stalls is ended with
// ESC once the program's hint comes on standard error.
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
    long long exchanges = -1;
    long long pulses_missed = -1;
    long long violations = -1;
    double seconds = 0;
    std::string err;      // ravlo-sim's standard error
};

// ravlo-sim --report --seed 1 --phase 3 [device options] timing -n -d
// program -u back, in dir (which holds program.bas). A run that goes on for
// limit_seconds is killed: a link out of step may list garbage for ever.
Run RoundTrip(const std::string& dir, const std::vector<std::string>& device, const std::vector<std::string>& timing,
              int limit_seconds = 600);

// A fresh folder holding program.bas.
std::string ProgramDir();

double NowSeconds();
