/*
 * Builds the argument vectors that start the cross-built programs under wine, and links a device
 * into the wine prefix as a COM port. Both routes first put the prefix into this process's
 * environment, which child processes inherit by default. The remaining functions are pure text
 * helpers: one makes repeatable input, the other reduces console output to its visible text.
 */
#include "wine_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

// The prefix in the build folder, quiet, without the desktop's menus:
// scripts/test --windows sets the same before it runs the tests.
void UseTheBuildsPrefix() {
    static const bool set = [] {
        // The final 0 keeps a value already in the environment, so a caller's own prefix wins.
        setenv("WINEPREFIX", RAVLO_WINDOWS_BUILD "/wine", 0);
        setenv("WINEDEBUG", "-all", 0);
        setenv("WINEDLLOVERRIDES", "winemenubuilder.exe=d;mscoree=d;mshtml=d", 0);
        return true;
    }();
    (void)set;
}

std::vector<std::string> Under(const std::string& program, std::vector<std::string> arguments) {
    UseTheBuildsPrefix();
    std::vector<std::string> argv = {RAVLO_WINE, std::string(RAVLO_WINDOWS_BUILD "/") + program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

}  // namespace

std::vector<std::string> windows_ravlo(std::vector<std::string> arguments) {
    return Under("ravlo.exe", std::move(arguments));
}

std::vector<std::string> windows_ravlo_sim(std::vector<std::string> arguments) {
    return Under("ravlo-sim.exe", std::move(arguments));
}

std::string on_drive_z(const std::string& path) {
    return "Z:" + path;
}

WineComPort::WineComPort(const std::string& name, const std::string& device) {
    UseTheBuildsPrefix();
    std::string file;
    for (const char c : name) {
        file += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    link_ = std::string(getenv("WINEPREFIX")) + "/dosdevices/" + file;
    // symlink fails with EEXIST if the name is taken, so an earlier link has to go first.
    unlink(link_.c_str());
    if (symlink(device.c_str(), link_.c_str()) != 0) {
        ADD_FAILURE() << link_ << ": " << strerror(errno);
    }
}

WineComPort::~WineComPort() {
    unlink(link_.c_str());
}

std::string listing_of_size(size_t size) {
    // The fixed seed gives the same listing on every run.
    std::mt19937 random(26);
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
    std::string listing;
    // Only whole lines are added, so the result can exceed size: 100 gives two lines of 53 bytes,
    // 106 in all.
    for (int number = 10; listing.size() < size; number += 10) {
        std::string text;
        for (int i = 0; i < 40; i++) {
            text += letters[random() % letters.size()];
        }
        listing += std::to_string(number) + " PRINT \"" + text + "\"\r\n";
    }
    return listing;
}

std::string as_shown(const std::string& output) {
    std::string shown;
    for (size_t i = 0; i < output.size(); i++) {
        const char c = output[i];
        if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
            size_t end = i + 2;
            while (end < output.size() && !std::isalpha(static_cast<unsigned char>(output[end]))) {
                end++;
            }
            if (end < output.size() && output[end] == 'C') {
                // ESC [ 5 C gives five spaces; without a number, ESC [ C gives one.
                const int n = end > i + 2 ? atoi(output.c_str() + i + 2) : 1;
                shown.append(static_cast<size_t>(n), ' ');
            }
            // Leaves i on the final letter, which the loop's i++ then passes; a sequence cut off
            // by the end of output is dropped.
            i = end;
        } else if (c != '\r') {
            shown += c;
        }
    }
    return shown;
}
