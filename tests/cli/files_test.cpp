// Odd files through the executables: missing and unreadable ones, a folder
// or a FIFO given as the file, an upload into a read-only folder or onto a
// link to /dev/full, names at the path limit, and 10 MiB of random bytes.
// Each run has ESC waiting on standard input where a wait could otherwise
// be endless, and is bounded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "editing_model.h"
#include "messages.h"
#include "pty_session.h"

namespace {

using namespace editing_model;

using messages::Banner;
using messages::PortOne;
const std::string& Contact = messages::Opening;
const std::string Escapes(16, '\x1b');

ChildResult Sim(const ScratchDir& dir, std::vector<std::string> args, const std::string& keys = "",
               int seconds = 120) {
    args.insert(args.begin(), {RAVLO_SIM_PATH, "--ideal"});
    return run_child(args, keys, dir.path(), seconds);
}

// The program on its path, or empty.
std::string OnPath(const std::string& name) {
    const char* path = getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

// ravlo-sim --ideal with args, run as a user without privileges, as file
// permissions mean nothing to root: when the tests run as root, through
// setpriv as nobody, with dir open to every user. Empty with the reason in
// why when that cannot be done.
std::vector<std::string> SimArgvWithoutPrivileges(const ScratchDir& dir, const std::vector<std::string>& args,
                                                  std::string* why) {
    std::vector<std::string> argv = {RAVLO_SIM_PATH, "--ideal"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (geteuid() == 0) {
        const std::string setpriv = OnPath("setpriv");
        if (setpriv.empty()) {
            *why = "setpriv not found";
            return {};
        }
        argv.insert(argv.begin(), {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
        chmod(dir.path().c_str(), 0777);
    }
    return argv;
}

// Why ravlo-sim cannot be run without privileges here (the tests run as
// root, and setpriv is not there to drop them), or empty.
std::string NoRunWithoutPrivileges() {
    return geteuid() == 0 && OnPath("setpriv").empty() ? "running as root, and no setpriv to run as nobody" : "";
}

// The same run as a child with keys on its standard input (ESC by default).
// Status -1 with the reason in err when it cannot be done.
ChildResult SimWithoutPrivileges(const ScratchDir& dir, const std::vector<std::string>& args,
                                 const std::string& keys = Escapes) {
    ChildResult none;
    const std::vector<std::string> argv = SimArgvWithoutPrivileges(dir, args, &none.err);
    if (argv.empty()) {
        return none;
    }
    return run_child(argv, keys, dir.path(), 120);
}

TEST(Files, MissingAndUnreadableFilesAreReportedWithStatusOne) {
    ScratchDir dir;
    const ChildResult missing = Sim(dir, {"-d", "missing"}, Escapes);
    EXPECT_EQ(missing.out, Banner + "Error opening file 'missing.bas'\n");
    EXPECT_EQ(missing.status, 1);

    write_file(dir.file("secret.bas"), "10 SECRET\r\n");
    chmod(dir.file("secret.bas").c_str(), 0);
    const ChildResult unreadable = SimWithoutPrivileges(dir, {"-n", "-d", "secret.bas"});
    ASSERT_NE(unreadable.status, -1) << unreadable.err;
    EXPECT_EQ(unreadable.out, Banner + "Error opening file 'secret.bas'\n");
    EXPECT_EQ(unreadable.status, 1);
}

TEST(Files, AFolderGivenAsTheFile) {
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.file("folder.d").c_str(), 0755), 0);
    // Download: a folder opens but cannot be read; it is refused before the
    // port is looked up.
    const ChildResult down = Sim(dir, {"-n", "-d", "folder.d"});
    EXPECT_EQ(down.out, Banner + "Error opening file 'folder.d'\n");
    EXPECT_EQ(down.status, 1);
    // Upload: a folder cannot be written.
    const ChildResult up = Sim(dir, {"-u", "folder.d"}, Escapes);
    EXPECT_EQ(up.out, Banner + "Error opening file 'folder.d'\n");
    EXPECT_EQ(up.status, 1);
}

TEST(Files, AFifoNobodyHoldsOpenNeverKeepsTheProgramWaiting) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe.bas").c_str(), 0644), 0);
    // No writer: the download reads it as an empty file, the upload cannot
    // open it; neither waits.
    const ChildResult down = Sim(dir, {"-n", "-d", "pipe.bas", "-u", "out.bas"});
    EXPECT_EQ(down.out, Banner + PortOne + Contact + "Downloading file...\n" + Contact + "Uploading file...\n");
    EXPECT_EQ(down.status, 0);
    EXPECT_EQ(read_file(dir.file("out.bas")), "");
    const ChildResult up = Sim(dir, {"-u", "pipe.bas"}, Escapes);
    EXPECT_EQ(up.out, Banner + "Error opening file 'pipe.bas'\n");
    EXPECT_EQ(up.status, 1);
    EXPECT_TRUE(up.signal == 0) << "killed by the time limit";
}

TEST(Files, AFifoWithAWriterIsDownloaded) {
    ScratchDir dir;
    const std::string fifo = dir.file("pipe.bas");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string program = "10 FROM A FIFO\r\n20 END\r\n";
    // A writer that holds the FIFO open (read and write, so that opening
    // does not wait) and writes the program followed by more skipped bytes
    // than the FIFO holds: its write ends only once the reader has taken
    // all but what the FIFO holds, and then it closes its end, so that the
    // reader sees the end after the rest.
    const int fd = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const std::string written = program + std::string(4 * fcntl(fd, F_GETPIPE_SZ), '\0');
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        size_t done = 0;
        while (done < written.size()) {
            const ssize_t n = write(fd, written.data() + done, written.size() - done);
            if (n <= 0) {
                _exit(1);
            }
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fd);
    const ChildResult down = Sim(dir, {"-n", "-d", "pipe.bas", "-u", "out.bas"});
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(down.status, 0) << down.out;
    EXPECT_EQ(read_file(dir.file("out.bas")), program);
}

TEST(Files, AnUploadThatCannotBeWrittenIsReported) {
    ScratchDir dir;
    write_file(dir.file("prog.bas"), "10 PRINT \"FULL\"\r\n20 END\r\n");
    ASSERT_EQ(symlink("/dev/full", dir.file("full.bas").c_str()), 0);
    const ChildResult full = Sim(dir, {"-n", "-d", "prog.bas", "-u", "full.bas"});
    EXPECT_EQ(full.out, Banner + PortOne + Contact + "Downloading file...\n" + Contact +
                            "Uploading file...\nError writing file 'full.bas'\n");
    // The system's reason follows on standard error.
    EXPECT_EQ(full.err, "ravlo: " + std::string(strerror(ENOSPC)) + "\n");
    EXPECT_EQ(full.status, 1);

    ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0555), 0);
    const ChildResult locked = SimWithoutPrivileges(dir, {"-u", "locked/out.bas"});
    ASSERT_NE(locked.status, -1) << locked.err;
    EXPECT_EQ(locked.out, Banner + "Error opening file 'locked/out.bas'\n");
    EXPECT_EQ(locked.status, 1);
    EXPECT_FALSE(file_exists(dir.file("locked/out.bas")));
}

TEST(Files, AnEmptyNameIsNoNameAndADeviceOrAFifoIsTakenAsItStands) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
    const std::string program = "10 PRINT \"OUT\"\r\n";
    write_file(dir.file("prog.bas"), program);
    const std::string NoName = Banner + "Error: No file name given.\n";
    const struct {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {{"-u", ""}, NoName, 1},
        {{"-n", "-d", ""}, NoName, 1},
        // Named as it stands: a FIFO that nobody reads cannot be written.
        {{"-u", "pipe"}, Banner + "Error opening file 'pipe'\n", 1},
        // A device: /dev/null reads as an empty file and takes a listing.
        {{"-n", "-d", "/dev/null", "-u", "/dev/null"},
         Banner + PortOne + Contact + "Downloading file...\n" + Contact + "Uploading file...\n", 0},
    };
    for (const auto& c : cases) {
        const ChildResult r = Sim(dir, c.args);
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.status, c.status) << c.args.back();
    }
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"pipe", "prog.bas"}));
    // Standard output named as the file gets the listing, after what was
    // printed before it, into a pipe as into a file: the file is neither
    // cut nor replaced, and the name gets no ".bas".
    const std::string upload = Banner + PortOne + Contact + "Downloading file...\n" + Contact +
                               "Uploading file...\n" + program;
    const ChildResult out = Sim(dir, {"-n", "-d", "prog.bas", "-u", "/dev/stdout"});
    EXPECT_EQ(out.status, 0) << out.out;
    EXPECT_EQ(out.out, upload);
    const std::string into = dir.file("into.txt");
    const SpawnResult r = spawn_and_wait({RAVLO_SIM_PATH, "--ideal", "-n", "-d", "prog.bas", "-u", "/dev/stdout"},
                                         "/dev/null", into, dir.file("err.txt"), dir.path(), 120000);
    EXPECT_EQ(r.status, 0) << read_file(dir.file("err.txt"));
    EXPECT_EQ(read_file(into), upload);
}

// A folder the user may not write, holding a file the user may: no
// temporary file can go beside it, yet it is replaced only by a whole
// listing. Its old text is longer than the new listing, so that a listing
// written over it must also cut it.
struct LockedFolder {
    explicit LockedFolder(const ScratchDir& dir) : file(dir.file("locked/keep.bas")), folder(dir.file("locked")) {
        for (int line = 10; line <= 500; line += 10) {
            old_text += std::to_string(line) + " REM THE OLD PROGRAM\r\n";
        }
        EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
        write_file(file, old_text);
        chmod(file.c_str(), 0666);
        chmod(folder.c_str(), 0555);
    }
    ~LockedFolder() { chmod(folder.c_str(), 0755); }
    std::string file;
    std::string folder;
    std::string old_text;
};

TEST(Files, AnUploadIntoAFolderThatTakesNoFileBesideLeavesTheFileUntilAWholeListingCame) {
    if (const std::string why = NoRunWithoutPrivileges(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ScratchDir dir;
    const LockedFolder locked(dir);
    // ESC at the lock, on a cable with no GameBoy: the file as it was.
    const ChildResult silent = SimWithoutPrivileges(dir, {"--silent", "-u", "locked/keep.bas"});
    ASSERT_NE(silent.status, -1) << silent.err;
    EXPECT_EQ(silent.status, 0) << silent.out;
    EXPECT_EQ(read_file(locked.file), locked.old_text);

    // A whole listing takes its place, nothing left beside it.
    const std::string program = "10 PRINT \"NEW\"\r\n20 END\r\n";
    write_file(dir.file("prog.bas"), program);
    const ChildResult whole = SimWithoutPrivileges(dir, {"-n", "-d", "prog.bas", "-u", "locked/keep.bas"}, "");
    EXPECT_EQ(whole.status, 0) << whole.out << whole.err;
    EXPECT_EQ(read_file(locked.file), program);
    EXPECT_EQ(files_in(locked.folder), std::vector<std::string>{"keep.bas"});
}

// A program of at least bytes: lines of 200 Q's.
std::string ProgramLongerThan(size_t bytes) {
    std::string program;
    for (int line = 1; program.size() < bytes; line++) {
        program += std::to_string(line) + " PRINT \"" + std::string(200, 'Q') + "\"\r\n";
    }
    return program;
}

// Reads what has come on fd into text, waiting up to wait_ms for it; false
// at the end (the writer has closed it).
bool ReadSome(int fd, std::string& text, int wait_ms) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, wait_ms) <= 0) {
        return true;
    }
    char buffer[65536];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    return got != 0 || (ready.revents & POLLHUP) == 0;
}

TEST(Files, AnUploadIntoAFolderThatTakesNoFileBesideLeftMidListingLeavesTheFile) {
    if (const std::string why = NoRunWithoutPrivileges(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ScratchDir dir;
    const LockedFolder locked(dir);
    // The interpreter's output goes to a FIFO that the test reads: once the
    // listing has begun the test stops reading it, so that the GameBoy, whose
    // output waits for its transcript, cannot get further than the FIFO
    // holds; then ESC is typed. The listing is several times as long as
    // that, so ESC comes in the middle of it, whatever the machine's load.
    const std::string fifo = dir.file("transcript");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    chmod(fifo.c_str(), 0666);
    const int transcript = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(transcript, 0);
    const size_t fifo_holds = static_cast<size_t>(fcntl(transcript, F_GETPIPE_SZ));
    const std::string program = ProgramLongerThan(4 * fifo_holds);
    write_file(dir.file("long.bas"), program);

    std::string why;
    const std::vector<std::string> argv = SimArgvWithoutPrivileges(
        dir, {"--run-on-ms", "0", "--ack-delay", "1", "--transcript", "transcript", "-w", "1", "-n", "-d", "long.bas", "-u", "locked/keep.bas"}, &why);
    ASSERT_FALSE(argv.empty()) << why;
    PtyOptions options;
    options.input_from_pipe = true;
    options.cwd = dir.path();
    PtySession session(argv, options);
    // What the program shows is read as it comes, a little at a time.
    const auto look = [&session] { session.wait_until([once = false]() mutable { return std::exchange(once, true); }, 1); };
    std::string printed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    size_t listing = std::string::npos;
    while (listing == std::string::npos || printed.size() < listing + fifo_holds / 4) {
        ASSERT_TRUE(ReadSome(transcript, printed, 100)) << "the transcript ended before the listing";
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << session.output();
        look();
        listing = printed.find("list\r");
    }
    session.type("\x1b");
    while (ReadSome(transcript, printed, 100)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << session.output();
        look();
    }
    close(transcript);
    const PtyExit end = session.wait_exit(120);
    EXPECT_EQ(end.status, 0) << session.output();
    EXPECT_LT(printed.size(), listing + program.size()) << "the listing ended before ESC";
    const std::string kept = read_file(locked.file);
    EXPECT_TRUE(kept == locked.old_text) << kept.size() << " bytes, not the " << locked.old_text.size()
                                         << " of the old file";
    EXPECT_EQ(files_in(locked.folder), std::vector<std::string>{"keep.bas"});
}

// What another program does to a file while it is downloaded.
struct ChangeCase {
    const char* name;
    void (*change)(const std::string& path);
    bool reported;  // the download says the file changed, and fails
};

class FileChangedDuringDownload : public testing::TestWithParam<ChangeCase> {};

TEST_P(FileChangedDuringDownload, FailsWithAWordWhenTheFileOpenWasWritten) {
    const ChangeCase& c = GetParam();
    ScratchDir dir;
    // As in the upload above, the interpreter's output goes to a FIFO that
    // the test does not read until the file has changed: the GameBoy, and
    // the download with it, cannot get further than the FIFO holds, so the
    // change comes in the middle of the download whatever the load.
    const std::string fifo = dir.file("transcript");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int transcript = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(transcript, 0);
    const std::string path = dir.file("t.bas");
    write_file(path, ProgramLongerThan(4 * static_cast<size_t>(fcntl(transcript, F_GETPIPE_SZ))));
    // Written long ago, so that a change now shows in its time however
    // coarse the file system's clock.
    const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0);

    PtyOptions options;
    options.cwd = dir.path();
    PtySession session({RAVLO_SIM_PATH, "--ideal", "--run-on-ms", "0", "--ack-delay", "1", "--transcript",
                        "transcript", "-w", "1", "-n", "-d", "t.bas"},
                       options);
    ASSERT_TRUE(session.wait_for("Downloading file...", 60)) << session.output();
    c.change(path);
    std::string printed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (ReadSome(transcript, printed, 100)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << session.unmatched_output();
        session.wait_until([once = false]() mutable { return std::exchange(once, true); }, 1);
    }
    close(transcript);
    const PtyExit end = session.wait_exit(120);
    const bool said = session.output().find("ravlo: 't.bas' changed while it was downloaded; download it again") !=
                      std::string::npos;
    EXPECT_EQ(said, c.reported) << session.unmatched_output();
    EXPECT_EQ(end.status, c.reported ? 1 : 0) << session.unmatched_output();
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileChangedDuringDownload,
    testing::Values(
        ChangeCase{"Emptied",
                   [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); }, true},
        // An editor that saves in place: the same length, other text.
        ChangeCase{"SavedInPlace",
                   [](const std::string& path) {
                       std::string text = read_file(path);
                       std::replace(text.begin(), text.end(), 'Q', 'R');
                       const int fd = open(path.c_str(), O_WRONLY);
                       ASSERT_GE(fd, 0);
                       ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
                       close(fd);
                   },
                   true},
        // An editor that saves a new file and renames it over the old: the
        // file open is still the old one, downloaded whole.
        ChangeCase{"ReplacedUnderItsName",
                   [](const std::string& path) {
                       write_file(path + ".new", "10 PRINT \"NEW\"\r\n");
                       ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
                   },
                   false}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// Makes folders below dir so that name, relative to dir, is a file of
// exactly length characters; returns name. Works below dir with descriptors,
// since the whole path from the root would be past the limit.
std::string NameOfLength(const ScratchDir& dir, size_t length) {
    std::string name;
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    while (length - name.size() > 250) {
        const std::string part(200, static_cast<char>('a' + name.size() % 26));
        mkdirat(fd, part.c_str(), 0755);
        const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        name += part + "/";
    }
    close(fd);
    name += std::string(length - name.size() - 4, 'z') + ".bas";
    return name;
}

std::string ReadBelow(const ScratchDir& dir, const std::string& name) {
    const int root = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    const int fd = openat(root, name.c_str(), O_RDONLY);
    close(root);
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while (fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(got));
    }
    if (fd >= 0) close(fd);
    return bytes;
}

TEST(Files, NamesAtThePathLimit) {
    ScratchDir dir;
    // The longest name the system takes: PATH_MAX less the terminator.
    const std::string longest = NameOfLength(dir, PATH_MAX - 1);
    ASSERT_EQ(longest.size(), static_cast<size_t>(PATH_MAX - 1));
    write_file(dir.file("prog.bas"), "10 LONG NAMES\r\n");
    const ChildResult up = Sim(dir, {"-n", "-d", "prog.bas", "-u", longest});
    EXPECT_EQ(up.status, 0) << up.out;
    EXPECT_EQ(ReadBelow(dir, longest), "10 LONG NAMES\r\n");
    const ChildResult down = Sim(dir, {"-n", "-d", longest, "-u", "back.bas"});
    EXPECT_EQ(down.status, 0) << down.out;
    EXPECT_EQ(read_file(dir.file("back.bas")), "10 LONG NAMES\r\n");

    // One more, or the same with ".bas" still to add: refused before
    // anything is opened.
    const std::string one_more = longest + "x";
    const std::string without_extension = longest.substr(0, longest.size() - 4) + "xyz";
    for (const std::string& name : {one_more, without_extension}) {
        const ChildResult refused = Sim(dir, {"-u", name}, Escapes);
        EXPECT_EQ(refused.out, Banner + "Error: File name too long.\n");
        EXPECT_EQ(refused.status, 1);
    }
}

TEST(Files, TenMebibytesOfRandomBytes) {
    ScratchDir dir;
    const uint64_t seed = std::random_device{}();
    printf("10 MiB download: seed %llu\n", static_cast<unsigned long long>(seed));
    std::mt19937_64 random(seed);
    std::string file(10 << 20, '\0');
    for (char& c : file) c = static_cast<char>(random());
    // A line end after the last line, so that what the device makes of it
    // does not hang on how an unended last line is typed.
    file += "\r\n";
    write_file(dir.file("random.bin"), file);
    // Some 20 s in an optimised build, several times that under the
    // sanitizers: the device answers every line that is no program line.
    const ChildResult run =
        Sim(dir, {"--ack-delay", "1", "-w", "1", "-n", "-d", "random.bin", "-u", "out.txt"}, "", 540);
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    Flags flags;
    flags.add_new = true;
    ModelGameBoy model;
    for (const char c : KeysTaken(Typed(file, flags))) model.key(c);
    const std::string expected = model.listing();
    const std::string listing = read_file(dir.file("out.txt"));
    size_t lost = 0;
    for (size_t i = 0; i < expected.size(); i++) {
        lost += i >= listing.size() || listing[i] != expected[i];
    }
    printf("10 MiB download: %zu bytes, %zu listing lines, %zu bytes lost\n", file.size(),
           static_cast<size_t>(std::count(expected.begin(), expected.end(), '\n')), lost);
    EXPECT_EQ(listing.size(), expected.size());
    EXPECT_TRUE(listing == expected) << "seed " << seed;
}

}  // namespace
