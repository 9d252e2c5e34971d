#include <cstdio>
#include <cstdlib>

#include "actions/actions.h"
#include "actions/progress.h"
#include "link/exchange.h"
#include "link/lock.h"

uint8_t AddNew = 0;
uint8_t AddSave = 0;
uint8_t AddAuto = 0;
uint8_t AddRun = 0;

namespace {

// Types each byte of the command, each acknowledged; 1 on ESC.
int TypeCommand(const char* command) {
    for (const char* p = command; *p != '\0'; p++) {
        if (SerialTransferWait(static_cast<uint8_t>(*p)) == 1) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

void DownloadFile(FILE* fp, const char* name) {
    printf("Press ESC to exit.\n");
    printf("Trying to contact GameBoy....\n");
    if (SerialLock() == 1) {
        return;
    }
    printf("Downloading file...\n");
    ProgressStart(fp);

    if (AddNew && TypeCommand("new\r") == 1) {
        ProgressEnd();
        return;
    }

    // A line feed that does not follow a carriage return ends a line on its
    // own (files written on Linux), so it goes out as the carriage return
    // that the interpreter takes as a line end; in a CR LF pair it is
    // skipped, as are all other bytes outside 13 to 127.
    int previous = -1;
    while (!feof(fp)) {
        const int byte = fgetc(fp);
        if (byte == EOF && ferror(fp)) {
            ProgressEnd();
            printf("Error reading file '%s'\n", name);
            exit(1);
        }
        signed char c = static_cast<signed char>(byte);
        if (c == 10 && previous != 13) {
            c = 13;
        }
        previous = byte;
        // c is signed: 128 to 255 and the end of the file are negative.
        if (c >= 13) {
            if (SerialTransferWait(static_cast<uint8_t>(c)) == 1) {
                ProgressEnd();
                return;
            }
        }
        ProgressByte();
    }

    if ((AddSave && TypeCommand("save\r") == 1) || (AddAuto && TypeCommand("auto\r") == 1) ||
        (AddRun && TypeCommand("run") == 1)) {
        ProgressEnd();
        return;
    }
    if (AddRun) {
        SerialTransferDelay(true, 13);
    }
    ProgressEnd();
}
