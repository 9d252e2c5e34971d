// Which other process holds a device, on real processes: children that hold
// a fresh pseudo-terminal's other side open, one of them locking it too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/port_holders.h"

namespace {

// A fresh pseudo-terminal's master, whose other side no other process
// holds; -1 when none could be had.
int OpenPseudoTerminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master >= 0 && (grantpt(master) != 0 || unlockpt(master) != 0)) {
        close(master);
        return -1;
    }
    return master;
}

// A child holding the device open (and locked, with lock) as "cat", reading
// a pipe until the test lets it go; returned once it has become "cat".
class Holder {
public:
    Holder(const std::string& device, bool lock) {
        // The child's end of started closes when it has become "cat"; it
        // ends when its input, the read end of hold, sees this end closed.
        int started[2];
        int hold[2];
        if (pipe2(started, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(device.c_str(), O_RDONLY | O_NOCTTY);
            if (fd < 0 || (lock && flock(fd, LOCK_EX | LOCK_NB) != 0) || dup2(hold[0], STDIN_FILENO) < 0) {
                _exit(3);
            }
            execlp("cat", "cat", static_cast<char*>(nullptr));
            _exit(4);
        }
        close(started[1]);
        close(hold[0]);
        hold_ = hold[1];
        char byte;
        while (read(started[0], &byte, 1) > 0) {
        }
        close(started[0]);
    }
    ~Holder() { EXPECT_EQ(release(), 0); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    pid_t pid() const { return pid_; }

    // Lets the child go; its exit status (0 when it held the device as asked).
    int release() {
        if (pid_ <= 0) {
            return status_;
        }
        close(hold_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }

private:
    pid_t pid_ = -1;
    int hold_ = -1;
    int status_ = 0;
};

TEST(PortHolders, AnotherProcessHoldingTheDeviceIsNamed) {
    const int master = OpenPseudoTerminal();
    ASSERT_GE(master, 0);
    const std::string device = ptsname(master);
    int pid = 0;
    char command[64];
    ASSERT_FALSE(find_port_holder(device.c_str(), &pid, command, sizeof command));
    Holder holder(device, false);
    const bool found = find_port_holder(device.c_str(), &pid, command, sizeof command);
    const pid_t child = holder.pid();
    EXPECT_EQ(holder.release(), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(std::string(found ? command : ""), "cat");
    EXPECT_EQ(pid, child);
    EXPECT_FALSE(find_port_holder(device.c_str(), &pid, command, sizeof command));
    close(master);
}

// Two children have the device open, the one started first merely open, as
// ravlo-bridge-sim keeps its line's other side, the other with a lock on
// it, as ravlo and serial terminals hold a line: the lock's holder is named,
// whatever comes first among the processes.
TEST(PortHolders, TheProcessThatLockedTheDeviceIsNamedBeforeOneThatHasItOpen) {
    const int master = OpenPseudoTerminal();
    ASSERT_GE(master, 0);
    const std::string device = ptsname(master);
    Holder open_only(device, false);
    Holder locking(device, true);
    int pid = 0;
    char command[64];
    EXPECT_TRUE(find_port_holder(device.c_str(), &pid, command, sizeof command));
    EXPECT_EQ(pid, locking.pid());
    EXPECT_EQ(locking.release(), 0);
    // Without the lock, the one that has it open.
    pid = 0;
    EXPECT_TRUE(find_port_holder(device.c_str(), &pid, command, sizeof command));
    EXPECT_EQ(pid, open_only.pid());
    close(master);
}

// The device is again a fresh pseudo-terminal's, held (and locked) here
// only: a device that other processes may hold (/dev/full, say) would make
// this depend on what else runs.
TEST(PortHolders, OwnDescriptorsAndLocksAndOtherFilesDoNotCount) {
    const int master = OpenPseudoTerminal();
    ASSERT_GE(master, 0);
    const std::string device = ptsname(master);
    const int fd = open(device.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    int pid = 0;
    char command[64];
    EXPECT_FALSE(find_port_holder(device.c_str(), &pid, command, sizeof command));
    EXPECT_FALSE(find_port_holder("/nonexistent/parport0", &pid, command, sizeof command));
    EXPECT_FALSE(find_port_holder("/proc/self/status", &pid, command, sizeof command));
    close(fd);
    close(master);
}

}  // namespace
