// ravlo: links a PC to a GameBoy running the Rarera BASIC interpreter over a
// cable on the parallel printer port.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "actions/actions.h"
#include "link/bridge.h"
#include "link/cable_in_use.h"
#include "link/gap_search.h"
#include "link/port.h"
#include "number.h"
#include "platform/output_file.h"
#include "platform/platform.h"

namespace {

// The file name of -d and -u, as extended; as long as the platform allows.
char fname[FileNameSize];

void usage() {
    printf(" Usage: ravlo [-p int] [-b int] [-w int]\n");
    printf("            [-a] [-n] [-r] [-s] [-t] [-d | -u file[.bas]]\n");
    printf("\t-a\tAdd AUTO suffix to download\n");
    printf("\t-d\tDownload file (PC->GB)\n");
    printf("\t-n\tAdd NEW prefix to download\n");
    printf("\t-p\tSpecify the port to use (default is 1 = LPT1)\n");
    printf("\t-r\tAdd RUN suffix to download\n");
    printf("\t-s\tAdd SAVE suffix to download\n");
    printf("\t-t\tTerminal mode\n");
    printf("\t-u\tUpload file (GB->PC)\n");
    printf("\t-w\tWait delay for PC I/O (default is %d)\n", WaitDelayDefault);
    printf("\n");
    printf(" NOTE: Supports Rarera V1.20 or later.\n");
    // The options that came after the lines above, whose text stays as it
    // always was: the manual has them.
    printf(" See ravlo(1) for the options added since: -g, --verify, --bridge.\n");
}

[[noreturn]] void NoFileName() {
    printf("Error: No file name given.\n");
    exit(1);
}

// The action's file: value, with ".bas" added to a name that has no dot
// anywhere (unless it names a device or a FIFO); ends the program when the
// name is empty or too long.
void SetFileName(const char* value) {
    if (value[0] == '\0') {
        NoFileName();
    }
    const char* extension = takes_default_extension(value) ? ".bas" : "";
    if (strlen(value) + strlen(extension) >= sizeof fname) {
        printf("Error: File name too long.\n");
        exit(1);
    }
    strcpy(fname, value);
    strcat(fname, extension);
}

// The action's file cannot be opened: the program ends.
[[noreturn]] void CannotOpen() {
    printf("Error opening file '%s'\n", fname);
    exit(1);
}

// Opens the download's file named by value; ends the program when it
// cannot. A folder is refused here, before the device is touched.
FILE* OpenDownloadFile(const char* value) {
    SetFileName(value);
    FILE* fp = download_file_open(fname);
    if (fp == nullptr) {
        CannotOpen();
    }
    return fp;
}

// Whether text is word, in either case (word in lower case).
bool IsWord(const char* text, const char* word) {
    for (; *word != '\0'; text++, word++) {
        if (std::tolower(static_cast<unsigned char>(*text)) != *word) {
            return false;
        }
    }
    return *text == '\0';
}

// -g: the wire timed by the clock, with the gap in microseconds, or found
// after the next lock with "auto"; ends the program when the value is
// neither.
void SetWireGap(const char* value) {
    if (IsWord(value, "auto")) {
        WireGapUs = GapSearchStartUs;
        GapSearchPending = true;
        return;
    }
    char* end = nullptr;
    const long gap = value[0] >= '0' && value[0] <= '9' ? strtol(value, &end, 10) : 0;
    if (end == nullptr || *end != '\0' || gap < 1 || gap > WireGapMaxUs) {
        printf("Error: No gap value given (-g takes microseconds, 1 to %d, or auto).\n", WireGapMaxUs);
        exit(1);
    }
    WireGapUs = static_cast<uint16_t>(gap);
    GapSearchPending = false;
}

// -u: the listing goes beside the file named by value and replaces it only
// when it came whole (a FIFO, a device or standard output gets it as it
// arrives). An upload that failed ends the program with status 1.
void RunUpload(const char* value) {
    SetFileName(value);
    bool restartable = false;
    FILE* fp = output_file_open(fname, &restartable);
    if (fp == nullptr) {
        CannotOpen();
    }
    CableStart();
    // An ending signal meanwhile leaves the upload as ESC does; it then ends
    // the program here, the old file as it was.
    hold_ending_signals(true);
    const int uploaded = UploadFile(fp, fname, restartable);
    hold_ending_signals(false);
    if (uploaded != UploadWhole) {
        output_file_drop(fp);
        if (uploaded == UploadFailed) {
            exit(1);
        }
    } else if (output_file_keep(fp) != 0) {
        UploadWriteFailed(fname);
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform_start(&argc, &argv);

    WaitDelay = WaitDelayDefault;
    data_port = 0;
    AddAuto = 0;
    AddNew = 0;
    AddRun = 0;
    printf("ravlo 1.0 - PC to GameBoy link for Rarera BASIC\n");
    if (argc < 2) {
        usage();
        exit(1);
    }

    for (int arg = 1; arg < argc; arg++) {
        const char* option = argv[arg];
        // The cable: a bridge board on a USB serial line in place of the
        // parallel port, for the actions that follow.
        if (strcmp(option, "--bridge") == 0) {
            if (arg + 1 >= argc || argv[arg + 1][0] == '\0') {
                printf("Error: No bridge device given.\n");
                exit(1);
            }
            BridgeOpen(argv[++arg]);
            UseCable(&BridgeCable);
            continue;
        }
        if (strcmp(option, "--verify") == 0) {
            AddVerify = 1;
            continue;
        }
        if (option[0] != '-' || strlen(option) != 2) {
            usage();
            exit(1);
        }
        const bool has_value = arg + 1 < argc;
        switch (option[1]) {
            case 'a':
            case 'A':
                AddAuto = 1;
                break;
            case 'n':
            case 'N':
                AddNew = 1;
                break;
            case 'r':
            case 'R':
                AddRun = 1;
                break;
            case 's':
            case 'S':
                AddSave = 1;
                break;
            case 'p':
            case 'P': {
                const int16_t PortValue = atoi16(has_value ? argv[++arg] : "");
                if (PortValue == 0) {
                    printf("Error: No port value given.\n");
                    exit(1);
                }
                init_port(PortValue);
                break;
            }
            case 'w':
            case 'W':
                WaitDelay = atoi16(has_value ? argv[++arg] : "");
                if (WaitDelay == 0) {
                    printf("Error: No I/O delay value given.\n");
                    exit(1);
                }
                // Back to the spins.
                WireGapUs = 0;
                GapSearchPending = false;
                break;
            case 'g':
            case 'G':
                SetWireGap(has_value ? argv[++arg] : "");
                break;
            case 't':
            case 'T':
                CableStart();
                TerminalMode();
                break;
            case 'd':
            case 'D':
            case 'u':
            case 'U': {
                if (!has_value) {
                    NoFileName();
                }
                const bool download = option[1] == 'd' || option[1] == 'D';
                if (!download) {
                    RunUpload(argv[++arg]);
                    break;
                }
                FILE* fp = OpenDownloadFile(argv[++arg]);
                CableStart();
                // As for the upload: a signal ends the program once the
                // download has rubbed out the line it left half typed.
                hold_ending_signals(true);
                const int downloaded = DownloadFile(fp, fname);
                hold_ending_signals(false);
                fclose(fp);
                if (downloaded == DownloadFailed) {
                    exit(1);
                }
                break;
            }
            default:
                usage();
                exit(1);
        }
    }
    exit(0);
}
