/*
 * Writes the listing of the device's program to an open file, starting over when the link loses
 * its framing. UploadFile locks and empties the device's line first, then repeats listing and
 * Relock until the listing is whole, the user gives up or no restart is left.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "actions/actions.h"
#include "actions/device_line.h"
#include "actions/listing.h"
#include "actions/messages.h"
#include "actions/progress.h"
#include "actions/typing.h"
#include "link/lock.h"

void UploadWriteFailed(const char* name) {
    // Saved first, since the calls below may change errno before strerror needs it.
    const int reason = errno;
    ProgressEnd();
    printf("Error writing file '%s'\n", name);
    fprintf(stderr, "ravlo: %s\n", strerror(reason));
    exit(1);
}

int UploadFile(FILE* fp, const char* name, bool restartable) {
    fputs(PressEscapeLine, stdout);
    fputs(ContactingLine, stdout);
    if (SerialLock() == 1 || EmptyDeviceLine() == 1) {
        return UploadAbandoned;
    }
    printf("Uploading file...\n");
    LinkWatchStart();
    for (;;) {
        ProgressStart(nullptr);
        const int listed = ListProgram(fp, name, nullptr, 0, nullptr);
        ProgressEnd();
        if (listed == WaitDone) {
            return UploadWhole;
        }
        if (listed == WaitAbandoned) {
            RubOutLeftLine();
            return UploadAbandoned;
        }
        // The framing was lost: what came may be link garbage. The listing
        // starts again from its beginning, into the file from its start.
        if (!restartable || LinkSlips == UploadRestarts) {
            if (restartable) {
                // Relock does the counting and was not called for this last slip, hence the one
                // added: with LinkSlips at 2, it says 3.
                fprintf(stderr, "ravlo: the link slipped %d times during the listing; '%s' is left as it was\n",
                        LinkSlips + 1, name);  // always more than one
            } else {
                fprintf(stderr, "ravlo: the link slipped during the listing; what '%s' received may be wrong\n",
                        name);
            }
            return UploadFailed;
        }
        if (Relock() == 1) {
            return UploadAbandoned;
        }
        // Needs a stream that can seek; others returned above, as not restartable.
        rewind(fp);
    }
}
