#include "action_files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gameboy/state_file.h"
#include "platform/platform.h"
#include "program_arguments.h"
#include "same_file.h"

namespace {

struct ActionFile {
    char option;
    std::string given;
    std::string name;  // as the program opens it
};

// The files of -d and -u in the whole command line: also those after an
// argument that the program refuses, since the virtual PC's files are made
// before the program looks at its arguments.
std::vector<ActionFile> ActionFiles(int argc, char** argv) {
    std::vector<ActionFile> files;
    for (int arg = 1; arg < argc; arg++) {
        const char* option = argv[arg];
        if (!ProgramOptionTakesValue(option)) {
            continue;
        }
        const char letter = option[1];
        if (strchr("dDuU", letter) == nullptr) {
            arg++;  // the value of another option
        } else if (arg + 1 < argc) {
            const std::string given = argv[++arg];
            const char* extension = takes_default_extension(given.c_str()) ? ".bas" : "";
            if (!given.empty()) {  // no name: the program refuses it
                files.push_back({static_cast<char>(letter | 0x20), given, given + extension});
            }
        }
    }
    return files;
}

}  // namespace

void refuse_action_files(const VirtualPcOptions& options, int argc, char** argv) {
    const struct {
        const char* option;
        const std::string& path;
    } ours[] = {
        {"--keylog", options.keylog_path},
        {"--trace", options.trace_path},
        {"--state", options.state_path},
        {"--screenshot", options.screenshot_path},
        {"--transcript", options.transcript_path},
    };
    const std::vector<ActionFile> files = ActionFiles(argc, argv);
    for (const auto& own : ours) {
        if (own.path.empty()) {
            continue;
        }
        // Two of the virtual PC's files in one would write over each other.
        for (const auto& other : ours) {
            if (&other == &own) {
                break;
            }
            if (!other.path.empty() && same_file(own.path, other.path)) {
                fprintf(stderr, "ravlo-sim: %s '%s' is the file of %s '%s'; give it another name\n", own.option,
                        own.path.c_str(), other.option, other.path.c_str());
                exit(1);
            }
        }
        for (const ActionFile& file : files) {
            if (same_file(own.path, file.name)) {
                fprintf(stderr, "ravlo-sim: %s '%s' is the file of -%c %s ('%s'); give it another name\n",
                        own.option, own.path.c_str(), file.option, file.given.c_str(), file.name.c_str());
                exit(1);
            }
        }
    }
}
