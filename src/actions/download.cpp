#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "actions/actions.h"
#include "actions/answers.h"
#include "actions/device_line.h"
#include "actions/mend.h"
#include "actions/messages.h"
#include "actions/progress.h"
#include "actions/typing.h"
#include "link/cable_in_use.h"
#include "link/lock.h"
#include "platform/platform.h"

uint8_t AddNew = 0;
uint8_t AddSave = 0;
uint8_t AddAuto = 0;
uint8_t AddRun = 0;
uint8_t AddVerify = 0;

namespace {

// Says on standard error that the line is longer than the device keeps, as
// its first character past the limit is about to be typed.
void WarnLongLine(long line) {
    ProgressMakeWay();
    fprintf(stderr, "ravlo: line %ld is longer than the %d characters the GameBoy keeps; the rest of it is lost\n",
            line, RareraLineLength);
}

// Skipped bytes in a row between two keyboard polls: a file that never ends
// and holds nothing to send (a device such as /dev/zero) can still be left
// with ESC. Sent bytes poll the keyboard in their own wait.
constexpr long SkippedBetweenPolls = 64 * 1024;

// The file's line that ran the program (see ModelRan), or 0.
long RanAt = 0;

// After the model took the line end of the file's line: when that line runs
// the program, what the device says from then on is the program's output.
// Over a bridge board the characters before it are typed first, so that
// their answers are judged as before. 1 on ESC.
int NoteRun(long line) {
    if (RanAt != 0 || !ModelRan()) {
        return 0;
    }
    RanAt = line;
    if (TypeFlush() == 1) {
        return 1;
    }
    LinkWatchProgramRuns();
    return 0;
}

// A line feed that does not follow a carriage return ends a line on its own
// (files written on Linux), so it goes out as the carriage return that the
// interpreter takes as a line end; in a CR LF pair it is skipped, as are all
// other bytes outside 13 to 127. A last line without a line end is ended
// with a carriage return of its own, so that the interpreter enters it
// before any command that follows. 1 when the user pressed ESC.
int TypeFile(FILE* fp, const char* name) {
    int previous = -1;
    int last_sent = -1;
    long skipped = 0;
    long line = 1;
    long length = 0;  // characters of the line typed so far
    while (!feof(fp)) {
        const int byte = read_file_byte(fp);
        if (byte == FileKeyWaiting) {
            if (EscapePressed()) {
                return 1;
            }
            continue;
        }
        if (byte == EOF && ferror(fp)) {
            const int reason = errno;
            ProgressEnd();
            printf("Error reading file '%s'\n", name);
            fprintf(stderr, "ravlo: %s\n", strerror(reason));
            exit(1);
        }
        signed char c = static_cast<signed char>(byte);
        if (c == '\n' && previous != RareraLineEnd) {
            c = RareraLineEnd;
        }
        previous = byte;
        // c is signed: 128 to 255 and the end of the file are negative.
        if (c >= RareraLineEnd) {
            skipped = 0;
            last_sent = c;
            if (c == RareraLineEnd) {
                line++;
                length = 0;
            } else if (++length == RareraLineLength + 1) {
                WarnLongLine(line);
            }
            ModelKey(static_cast<uint8_t>(c));
            if (c == RareraLineEnd && NoteRun(line - 1) == 1) {
                return 1;
            }
            if (TypeKey(static_cast<uint8_t>(c)) == 1) {
                return 1;
            }
        } else if (++skipped == SkippedBetweenPolls) {
            skipped = 0;
            if (EscapePressed()) {
                return 1;
            }
        }
        if (byte != EOF) {
            ProgressByte();
        }
    }
    if (last_sent != -1 && last_sent != RareraLineEnd) {
        ModelKey(RareraLineEnd);
        if (NoteRun(line) == 1 || TypeKey(RareraLineEnd) == 1) {
            return 1;
        }
    }
    return TypeFlush();
}

// "once", "twice", "3 times": how many slips.
const char* Times(int n) {
    static char text[24];
    if (n == 1) return "once";
    if (n == 2) return "twice";
    snprintf(text, sizeof text, "%d times", n);
    return text;
}

// After the file: whether the device's program is what the file makes of
// it. A download that saw nothing amiss on the link is taken as whole,
// unless --verify asks; otherwise, with "new" typed first, the program is
// listed back and mended. Without "new" the device's program is not known:
// lost framing is a failure, and only --verify lists it back (the lines the
// file gives are checked and mended, the others are not judged). A file
// that ran the program itself cannot be listed back: it is a failure when
// the link slipped or --verify asks. 0 when save, auto and run may follow,
// 1 on ESC, 2 when the download failed (said on standard error).
int CheckProgram() {
    if (!AddVerify && (!LinkAmiss || (!AddNew && LinkSlips == 0))) {
        return 0;
    }
    if (!AddNew && LinkSlips > 0) {
        fprintf(stderr,
                "ravlo: the link slipped %s while the file was typed, and without -n the program the "
                "GameBoy held before is not known, so it cannot be mended: download it again with -n\n",
                Times(LinkSlips));
        return 2;
    }
    if (ModelRan()) {
        if (LinkSlips > 0) {
            fprintf(stderr,
                    "ravlo: the link slipped %s, and line %ld of the file ran the program, so the GameBoy's "
                    "program cannot be listed back and mended\n",
                    Times(LinkSlips), RanAt);
            return 2;
        }
        fprintf(stderr, "ravlo: line %ld of the file ran the program, so the GameBoy's program was not listed back to be checked\n",
                RanAt);
        return AddVerify ? 2 : 0;
    }
    int typed_again = 0;
    const int mended = MendProgram(&typed_again);
    if (mended == 0 && (LinkSlips > 0 || typed_again > 0)) {
        // Lines can differ with no slip seen: the answers had shown one.
        char why[64];
        if (LinkSlips > 0) {
            snprintf(why, sizeof why, "the link slipped %s", Times(LinkSlips));
        } else {
            snprintf(why, sizeof why, "the GameBoy's answers showed a slip");
        }
        fprintf(stderr,
                "ravlo: %s; the GameBoy's program was listed back and mended "
                "(%d line%s typed again)\n",
                why, typed_again, typed_again == 1 ? "" : "s");
    } else if (mended == 2 && LinkSlips > 0) {
        fprintf(stderr, "ravlo: the link slipped %s\n", Times(LinkSlips));
    }
    return mended;
}

// Types a command and the line end that enters it, its answers kept under
// its name.
int TypeCommand(const char* command) {
    AnswersFor(command);
    return TypeEntered(command);
}

// The commands the flags ask for, in their fixed order around the file.
// 1 when the user pressed ESC: nothing more is sent; 2 when the program in
// the device is not the file's: save, auto and run are not typed.
int TypeDownload(FILE* fp, const char* name) {
    if (AddNew && TypeCommand("new") == 1) {
        return 1;
    }
    AnswersFor(nullptr);
    ModelStart(AddNew != 0);
    RanAt = 0;
    if (TypeFile(fp, name) == 1) {
        return 1;
    }
    // What was typed is a mix of the file before and after the change.
    if (download_file_changed(fp)) {
        ProgressMakeWay();
        fprintf(stderr, "ravlo: '%s' changed while it was downloaded; download it again\n", name);
        return 2;
    }
    const int checked = CheckProgram();
    if (checked != 0) {
        return checked;
    }
    if (AddSave && TypeCommand("save") == 1) {
        return 1;
    }
    if (AddAuto && TypeCommand("auto") == 1) {
        return 1;
    }
    if (AddRun) {
        AnswersFor("run");
        if (TypeText("run") == 1) {
            return 1;
        }
        // The line end that starts the program is not waited for: its
        // answer comes after the last exchange.
        AnswerByte(CableExchange(true, RareraLineEnd));
        LineEntered();
    }
    return 0;
}

}  // namespace

int DownloadFile(FILE* fp, const char* name) {
    fputs(PressEscapeLine, stdout);
    fputs(ContactingLine, stdout);
    if (SerialLock() == 1 || EmptyDeviceLine() == 1) {
        return DownloadDone;
    }
    printf("Downloading file...\n");
    ProgressStart(fp);
    AnswersStart();
    LinkWatchStart();
    const int typed = TypeDownload(fp, name);
    CableListenEnd();
    ProgressEnd();
    AnswersList();
    if (typed == 1) {
        RubOutLeftLine();
        return DownloadDone;
    }
    if (typed == 2) {
        if (AddSave || AddAuto || AddRun) {
            fprintf(stderr, "ravlo: save, auto and run were not typed\n");
        }
        return DownloadFailed;
    }
    return DownloadDone;
}
