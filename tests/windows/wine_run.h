// ravlo.exe and ravlo-sim.exe as a Windows user runs them, here under wine:
// the paths of the cross-built programs, a POSIX path as wine's Z: drive
// shows it, and the wine prefix of the build, made ready once.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"

// "wine PROGRAM.exe" and the arguments: the start of an argument vector.
std::vector<std::string> windows_ravlo(std::vector<std::string> arguments = {});
std::vector<std::string> windows_ravlo_sim(std::vector<std::string> arguments = {});

// The name a Windows program gives a POSIX path: "Z:/tmp/x".
std::string on_drive_z(const std::string& path);

// A COM port of the build's wine prefix, "COM3", on a POSIX device while it
// lives (wine opens \\.\COM3 through the prefix's dosdevices/com3), as a
// board's USB serial line is one on Windows.
class WineComPort {
public:
    WineComPort(const std::string& name, const std::string& device);
    ~WineComPort();
    WineComPort(const WineComPort&) = delete;
    WineComPort& operator=(const WineComPort&) = delete;

private:
    std::string link_;
};

// A canonical listing of about size bytes, lines numbered from 10 by 10,
// each a PRINT of a text of letters, digits and spaces, each line ended
// with CR LF: what the interpreter lists back for it unchanged.
std::string listing_of_size(size_t size);

// What a terminal shows of output, written as wine's console writes it: the
// cursor shown and hidden, lines cleared, the cursor moved right over what
// is blank (ESC [ n C) and line ends as CR CR LF. The text with each move
// right as that many spaces, every other sequence dropped, CR dropped.
std::string as_shown(const std::string& output);
