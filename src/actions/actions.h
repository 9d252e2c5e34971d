// The three things a user runs over the link. Each locks the link first and
// returns when it is done or when the user pressed ESC.
#pragma once

#include <cstdint>
#include <cstdio>

// The command flags that the command line sets and the download reads:
// 0 or 1, all 0 at start and never cleared during a run.
extern uint8_t AddNew;
extern uint8_t AddSave;
extern uint8_t AddAuto;
extern uint8_t AddRun;
// --verify: every download lists the program back and checks it, even when
// the link showed nothing amiss.
extern uint8_t AddVerify;

// Keys typed on the PC go to the device, its output comes to the screen,
// until ESC. Each key waits for the device's acknowledgement of the one
// before, for at most TerminalAckBound exchanges.
constexpr int TerminalAckBound = 300;
void TerminalMode();

// Types the program in fp into the interpreter, with the commands that the
// flags ask for. name is only for messages. Lost framing locks again and
// goes on; a program that the link may have changed is listed back and
// mended (with -n), or the download fails: DownloadFailed (said on
// standard error; the program then ends with status 1). DownloadDone when
// it ended as it should or by ESC.
constexpr int DownloadDone = 0;
constexpr int DownloadFailed = 2;
int DownloadFile(FILE* fp, const char* name);

// Types "list" and captures the listing into fp. name is only for messages.
// Lost framing during the listing locks again and lists anew, up to
// UploadRestarts times, when fp can be written again from its start
// (restartable: the caller cuts it where the last listing ended); a stream
// that cannot fails at the first. UploadWhole when a whole listing was
// written, UploadAbandoned on ESC, UploadFailed (said on standard error)
// when no whole listing came.
constexpr int UploadWhole = 0;
constexpr int UploadAbandoned = 1;
constexpr int UploadFailed = 2;
constexpr int UploadRestarts = 3;
int UploadFile(FILE* fp, const char* name, bool restartable);

// The upload's file named name could not be written, errno telling why:
// says so on standard output, and the system's reason on standard error;
// the program ends with status 1.
[[noreturn]] void UploadWriteFailed(const char* name);
