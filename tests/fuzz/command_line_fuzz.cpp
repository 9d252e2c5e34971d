// The option loop of main, whole: each input is a command line, run by
// ravlo-sim --ideal as a child in a scratch folder that holds a few files,
// with ESC waiting on standard input so that every action ends at its first
// wait. A model of the command-line rules, written from them, says what the
// run must print, its exit status, and which files it creates or changes;
// nothing else may be printed, on either stream, and no other file may
// appear or change.
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "child_process.h"
#include "messages.h"
#include "platform/sim/sim_option_table.h"

namespace {

using messages::Banner;
using messages::Help;
using messages::PortOne;
// What an action prints before its first wait.
const std::string& Contact = messages::Opening;

// The scratch folder's files before the run: path -> contents, and its
// folders.
const std::map<std::string, std::string> FixtureFiles = {
    {"a.bas", "10 PRINT \"A\"\r\n20 GOTO 10\r\n"},
    {"b.txt", "20 B\n\x1b\x80\xff"},
    {"sub/c.bas", "30 C\n"},
};
const char* const FixtureFolders[] = {"sub"};
// And FIFOs that nobody else holds open, one with a dot in its name and one
// without (taken as it stands, without ".bas").
const char* const FixtureFifos[] = {"sub/p.fifo", "sub/pipe"};

bool IsFixtureFifo(const std::string& path) {
    for (const char* fifo : FixtureFifos) {
        if (path == fifo) {
            return true;
        }
    }
    return false;
}

// atoi as the C library gives it, cut to a signed 16-bit value: white space,
// an optional sign, the digits.
int16_t Atoi16(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        i++;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
    }
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
        value = (value * 10 + static_cast<uint32_t>(text[i] - '0')) & 0xFFFF;
    }
    if (negative) {
        value = (0x10000 - value) & 0xFFFF;
    }
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// The scratch folder as the model sees it.
struct Folder {
    std::map<std::string, std::string> files;
    std::vector<std::string> folders;

    bool is_folder(const std::string& path) const {
        if (path.empty()) {
            return true;
        }
        for (const std::string& f : folders) {
            if (f == path) {
                return true;
            }
        }
        return false;
    }
};

enum class Kind { File, Folder, Fifo, Missing, Unreachable };

// What a name points at: its folders must exist, no part may be longer than
// the system allows, and a name whose last part is followed by a "/" (alone,
// or before "." parts: "a.bas/.") must be a folder.
Kind Resolve(const Folder& folder, const std::string& name, std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    bool trailing_slash = false;
    for (const char c : name + "/") {
        if (c != '/') {
            part += c;
            continue;
        }
        if (part.size() > NAME_MAX) {
            return Kind::Unreachable;
        }
        if (!part.empty() && part != ".") {
            parts.push_back(part);
            trailing_slash = false;
        } else if (!parts.empty()) {
            trailing_slash = true;
        }
        part.clear();
    }
    std::string parent;
    for (size_t i = 0; i + 1 < parts.size(); i++) {
        parent += (parent.empty() ? "" : "/") + parts[i];
        if (!folder.is_folder(parent)) {
            return Kind::Unreachable;
        }
    }
    path = parent;
    if (!parts.empty()) {
        path += (parent.empty() ? "" : "/") + parts.back();
    }
    if (folder.is_folder(path)) {
        return Kind::Folder;
    }
    if (IsFixtureFifo(path)) {
        return trailing_slash ? Kind::Unreachable : Kind::Fifo;
    }
    if (folder.files.count(path) != 0) {
        return trailing_slash ? Kind::Unreachable : Kind::File;
    }
    return trailing_slash ? Kind::Unreachable : Kind::Missing;
}

struct Expected {
    std::string out;
    int status = 0;
    Folder folder;
    std::string steps;  // what happened, one letter a step, for libFuzzer's feedback
    std::string refused;  // a virtual PC option among the program's arguments, refused by name
};

bool IsVirtualPcOption(const std::string& arg);

// What the command line must do, from the rules: every action ends at the
// first ESC of its lock, so each prints only its opening lines.
Expected Model(const std::vector<std::string>& args) {
    Expected e;
    e.out = Banner;
    e.folder.files = FixtureFiles;
    for (const char* f : FixtureFolders) {
        e.folder.folders.push_back(f);
    }
    // An option of the virtual PC among the program's arguments (not as the
    // value of an option) is refused before anything starts.
    for (size_t arg = 0; arg < args.size(); arg++) {
        const std::string& option = args[arg];
        if (option.size() == 2 && option[0] == '-' && std::string("pPwWgGdDuU").find(option[1]) != std::string::npos) {
            arg++;
        } else if (IsVirtualPcOption(option)) {
            e.out.clear();
            e.status = 1;
            e.steps += 'V';
            e.refused = option;
            return e;
        }
    }
    auto fail = [&e](const std::string& message, char step) {
        e.out += message;
        e.status = 1;
        e.steps += step;
        return e;
    };
    if (args.empty()) {
        return fail(Help, 'h');
    }
    bool port_chosen = false;
    auto set_init_port = [&]() {
        if (!port_chosen) {
            e.out += PortOne;
            port_chosen = true;
        }
    };
    for (size_t arg = 0; arg < args.size(); arg++) {
        const std::string& option = args[arg];
        if (option == "--verify") {
            e.steps += 'f';
            continue;
        }
        if (option.size() != 2 || option[0] != '-') {
            return fail(Help, 'h');
        }
        const bool has_value = arg + 1 < args.size();
        const char letter = static_cast<char>(option[1] >= 'A' && option[1] <= 'Z' ? option[1] + 32 : option[1]);
        switch (letter) {
        case 'a': case 'n': case 'r': case 's':
            e.steps += 'f';
            break;
        case 'p': {
            const int16_t port = Atoi16(has_value ? args[++arg] : "");
            if (port == 0) {
                return fail("Error: No port value given.\n", 'P');
            }
            if (port != 1) {
                return fail("Can't find address of parallel port " + std::to_string(port) + "...\n", 'N');
            }
            e.out += PortOne;
            port_chosen = true;
            e.steps += 'p';
            break;
        }
        case 'w':
            if (Atoi16(has_value ? args[++arg] : "") == 0) {
                return fail("Error: No I/O delay value given.\n", 'W');
            }
            e.steps += 'w';
            break;
        case 'g': {
            // Microseconds from 1 to 65535, digits alone, or "auto".
            const std::string value = has_value ? args[++arg] : "";
            std::string lower = value;
            for (char& c : lower) {
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            }
            bool digits = !value.empty();
            for (const char c : value) {
                digits = digits && c >= '0' && c <= '9';
            }
            const long gap = digits ? std::strtol(value.c_str(), nullptr, 10) : 0;
            if (lower != "auto" && (gap < 1 || gap > 65535)) {
                return fail("Error: No gap value given (-g takes microseconds, 1 to 65535, or auto).\n", 'W');
            }
            e.steps += 'w';
            break;
        }
        case 't':
            set_init_port();
            e.out += Contact;
            e.steps += 't';
            break;
        case 'd':
        case 'u': {
            if (!has_value) {
                return fail("Error: No file name given.\n", 'G');
            }
            std::string name = args[++arg];
            if (name.empty()) {
                return fail("Error: No file name given.\n", 'G');
            }
            std::string unused;
            if (name.find('.') == std::string::npos && Resolve(e.folder, name, unused) != Kind::Fifo) {
                name += ".bas";
            }
            if (name.size() >= PATH_MAX) {
                return fail("Error: File name too long.\n", 'L');
            }
            std::string path;
            const Kind kind = Resolve(e.folder, name, path);
            // A FIFO with no writer opens for reading, but not for writing:
            // there is no reader. A folder is no file to download: it is
            // refused before the device is touched.
            const bool opens = letter == 'd' ? kind == Kind::File || kind == Kind::Fifo
                                             : kind == Kind::File || kind == Kind::Missing;
            if (!opens) {
                return fail("Error opening file '" + name + "'\n", 'O');
            }
            // An upload's file is written beside and takes the name only
            // when the listing came whole: nothing arrives before ESC, so
            // the file stays as it was, and a new name is not created.
            set_init_port();
            e.out += Contact;
            e.steps += letter;
            break;
        }
        default:
            return fail(Help, 'h');
        }
    }
    return e;
}

// The folder as it is: files with their contents, and folders.
Folder Look(const std::string& root) {
    Folder folder;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_fifo()) {
            continue;  // the fixture's FIFOs, checked apart
        }
        if (entry.is_directory()) {
            folder.folders.push_back(path);
        } else {
            folder.files[path] = entry.is_regular_file() ? read_file(entry.path().string()) : "(not a file)";
        }
    }
    return folder;
}

// The virtual PC's own options: a command line that starts with one of them
// is not the program's.
bool IsVirtualPcOption(const std::string& arg) {
    return FindSimOption(arg.c_str()) != nullptr;
}

std::string Quote(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) {
        text += "\"" + a + "\" ";
    }
    return text;
}

#ifndef RAVLO_FUZZ_REPLAY
// libFuzzer's extra counters: each distinct sequence of steps counts as
// new coverage, since the program's own runs in the child are not seen.
__attribute__((section("__libfuzzer_extra_counters"))) uint8_t StepCounters[4096];
#endif

void CountSteps(const std::string& steps) {
#ifndef RAVLO_FUZZ_REPLAY
    uint32_t hash = 2166136261u;
    for (const char c : steps.substr(0, 24)) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    }
    StepCounters[hash % sizeof StepCounters]++;
#else
    (void)steps;
#endif
}

}  // namespace

// Input: the arguments, separated by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    if (size > 0) {
        std::string arg;
        for (size_t i = 0; i <= size; i++) {
            if (i == size || data[i] == 0) {
                args.push_back(arg);
                arg.clear();
            } else {
                arg += static_cast<char>(data[i]);
            }
        }
    }
    if (args.size() > 64 || (!args.empty() && IsVirtualPcOption(args[0]))) {
        return -1;
    }
    // Names stay inside the scratch folder: no absolute names, no "..".
    for (const std::string& a : args) {
        if ((!a.empty() && a[0] == '/') || a.find("..") != std::string::npos) {
            return -1;
        }
    }

    ScratchDir scratch("ravlo-cli-fuzz");
    const std::string work = scratch.file("work");
    std::filesystem::create_directory(work);
    for (const char* f : FixtureFolders) {
        std::filesystem::create_directory(work + "/" + f);
    }
    for (const auto& [path, contents] : FixtureFiles) {
        write_file(work + "/" + path, contents);
    }
    for (const char* fifo : FixtureFifos) {
        mkfifo((work + "/" + fifo).c_str(), 0644);
    }
    // One ESC for every action there can be, and more.
    write_file(scratch.file("keys"), std::string(size + 16, '\x1b'));

    std::vector<std::string> argv = {RAVLO_SIM_PATH, "--ideal"};
    argv.insert(argv.end(), args.begin(), args.end());
    const SpawnResult run =
        spawn_and_wait(argv, scratch.file("keys"), scratch.file("out"), scratch.file("err"), work, 30000);
    const Expected expected = Model(args);
    CountSteps(expected.steps);

    const std::string what = Quote(args);
    FUZZ_CHECK(!run.timed_out, "still running after 30 s: " + what);
    FUZZ_CHECK(run.signal == 0, "ended by signal " + std::to_string(run.signal) + ": " + what);
    FUZZ_CHECK(run.status == expected.status,
               "status " + std::to_string(run.status) + ", expected " + std::to_string(expected.status) + ": " + what);
    const std::string out = read_file(scratch.file("out"));
    FUZZ_CHECK(out == expected.out, "printed\n" + out + "expected\n" + expected.out + "for " + what);
    const std::string err = read_file(scratch.file("err"));
    if (expected.refused.empty()) {
        FUZZ_CHECK(err.empty(), "standard error: " + err + " for " + what);
    } else {
        FUZZ_CHECK(err.rfind("ravlo-sim: " + expected.refused + " comes after", 0) == 0,
                   "standard error: " + err + " for " + what);
    }
    const Folder after = Look(work);
    FUZZ_CHECK(after.files == expected.folder.files, "the files are not the ones expected after " + what);
    FUZZ_CHECK(after.folders.size() == expected.folder.folders.size(), "a folder appeared after " + what);
    for (const char* fifo : FixtureFifos) {
        FUZZ_CHECK(std::filesystem::is_fifo(work + "/" + fifo), std::string("the FIFO ") + fifo + " went after " + what);
    }
    return 0;
}
