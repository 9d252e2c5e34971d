// Odd files through the executables: missing and unreadable ones, a folder
// or a FIFO given as the file, an upload into a read-only folder or onto a
// link to /dev/full, names at the path limit, and 10 MiB of random bytes.
// Each run has ESC waiting on standard input where a wait could otherwise
// be endless, and is bounded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "messages.h"
#include "editing_model.h"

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

// Runs ravlo-sim as a user without privileges, as file permissions mean
// nothing to root: when the tests run as root, through setpriv as nobody.
// Empty status -1 with a reason in err when that cannot be done.
ChildResult SimWithoutPrivileges(const ScratchDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {RAVLO_SIM_PATH, "--ideal"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (geteuid() == 0) {
        const std::string setpriv = OnPath("setpriv");
        if (setpriv.empty()) {
            ChildResult none;
            none.err = "setpriv not found";
            return none;
        }
        argv.insert(argv.begin(), {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
        chmod(dir.path().c_str(), 0777);
    }
    return run_child(argv, Escapes, dir.path(), 120);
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
    EXPECT_EQ(full.status, 1);

    ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0555), 0);
    const ChildResult locked = SimWithoutPrivileges(dir, {"-u", "locked/out.bas"});
    ASSERT_NE(locked.status, -1) << locked.err;
    EXPECT_EQ(locked.out, Banner + "Error opening file 'locked/out.bas'\n");
    EXPECT_EQ(locked.status, 1);
    EXPECT_FALSE(file_exists(dir.file("locked/out.bas")));
}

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
