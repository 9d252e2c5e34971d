// The program's own messages as the tests expect them, each written once.
// Texts with "\n" as the program writes them; on a terminal each shows as
// CR LF (on_terminal).
#pragma once

#include <string>

namespace messages {

inline const std::string Banner = "ravlo 1.0 - PC to GameBoy link for Rarera BASIC\n";
// The help text as it always was, then the line that names the manual for
// the options added since.
inline const std::string ClassicHelp =
    " Usage: ravlo [-p int] [-b int] [-w int]\n"
    "            [-a] [-n] [-r] [-s] [-t] [-d | -u file[.bas]]\n"
    "\t-a\tAdd AUTO suffix to download\n"
    "\t-d\tDownload file (PC->GB)\n"
    "\t-n\tAdd NEW prefix to download\n"
    "\t-p\tSpecify the port to use (default is 1 = LPT1)\n"
    "\t-r\tAdd RUN suffix to download\n"
    "\t-s\tAdd SAVE suffix to download\n"
    "\t-t\tTerminal mode\n"
    "\t-u\tUpload file (GB->PC)\n"
    "\t-w\tWait delay for PC I/O (default is 500)\n"
    "\n"
    " NOTE: Supports Rarera V1.20 or later.\n";
inline const std::string Help = ClassicHelp + " See ravlo(1) for the options added since: -g, --verify, --bridge.\n";
inline const std::string PortOne = "Parallel port 1 is located at 378h.\n";
inline const std::string NoPortValue = "Error: No port value given.\n";
inline const std::string NoDelayValue = "Error: No I/O delay value given.\n";
inline const std::string NoGapValue = "Error: No gap value given (-g takes microseconds, 1 to 65535, or auto).\n";

// The two lines every action starts with.
inline const std::string PressEsc = "Press ESC to exit.\n";
inline const std::string Contact = "Trying to contact GameBoy....\n";
inline const std::string Opening = PressEsc + Contact;

inline const std::string Downloading = "Downloading file...\n";
inline const std::string Uploading = "Uploading file...\n";
inline const std::string TerminalStarted = "Terminal mode.\n";
inline const std::string LockLost = "\nSerial lock lost.\n";

// A device that another program holds, named with the process that holds it.
inline std::string InUse(const std::string& device, int pid, const std::string& command) {
    return "Can't claim " + device + ": the port is in use by process " + std::to_string(pid) + " (" + command +
           ").\n";
}

// The same where the system does not say which process holds it (a COM
// port on Windows).
inline std::string InUseByAnother(const std::string& device) {
    return "Can't claim " + device + ": the port is in use by another program.\n";
}

// What a whole action prints, up to its work.
inline const std::string Download = Opening + Downloading;
inline const std::string Upload = Opening + Uploading;

// The text as a terminal shows it: each "\n" as CR LF.
inline std::string on_terminal(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        if (c == '\n') shown += '\r';
        shown += c;
    }
    return shown;
}

}  // namespace messages
