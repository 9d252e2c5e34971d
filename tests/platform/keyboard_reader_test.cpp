// The keyboard reader over a pipe: plain bytes, and terminal bytes with reads
// cut where a sequence would be split, the wait for the rest of a sequence,
// and the end of the input.
#include "platform/keyboard_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// A pipe whose read end a KeyboardReader reads.
class KeyPipe {
public:
    KeyPipe() {
        // A gtest ASSERT cannot be used in a constructor, so a failure throws instead, which gtest
        // reports as a failed test.
        if (pipe2(fds_, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
    }
    ~KeyPipe() {
        close(fds_[0]);
        close_writer();
    }
    // A copy would close the same two descriptors a second time.
    KeyPipe(const KeyPipe&) = delete;
    KeyPipe& operator=(const KeyPipe&) = delete;

    int reader() const { return fds_[0]; }
    // Returns void because ASSERT_EQ needs to return from the function. The bytes go in with one
    // write, so where they are cut is up to the reader's own read size.
    void write(const std::string& bytes) {
        ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void close_writer() {
        // The -1 makes a second call harmless: tests close the writer early to end the input, and
        // the destructor calls this again. Closing the old number twice could hit a descriptor
        // opened since.
        if (fds_[1] >= 0) {
            close(fds_[1]);
            fds_[1] = -1;
        }
    }

private:
    int fds_[2] = {-1, -1};
};

// Waits until the thread is asleep in the kernel (its state in /proc is
// 'S'), as a reader waiting in poll() is; at most a few seconds.
void wait_until_asleep(pid_t thread) {
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/stat";
    // When the time runs out the function just returns, so the typist still writes and the test
    // goes on instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream stat(path);
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The state follows the command name in parentheses.
        const size_t end = text.rfind(')');
        // The last ')' is searched for because the command name may contain one itself. In "12
        // (name) S 1" a space follows it, so the state is two characters on.
        if (end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S') {
            return;
        }
        std::this_thread::yield();
    }
}

// Every key waiting now, as a reader's caller takes them: kbhit, then getch.
std::vector<int> waiting_keys(KeyboardReader& keyboard) {
    std::vector<int> keys;
    // next_key() is called only after key_waiting() said yes, so it has no need to block. An
    // extended key takes two rounds, one for the 0 and one for its code.
    while (keyboard.key_waiting()) {
        keys.push_back(keyboard.next_key());
    }
    return keys;
}

// Going through unsigned char makes 0xff expect 255 and not -1.
std::vector<int> codes_of(const std::string& bytes) {
    return std::vector<int>(reinterpret_cast<const unsigned char*>(bytes.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size());
}

TEST(KeyboardReaderBytes, EachByteIsOneKeyAsItStands) {
    KeyPipe pipe;
    KeyboardReader keyboard(pipe.reader(), KeyboardReader::Mode::Bytes);
    // The length is given because the text holds a NUL, at which the string would otherwise end.
    // In this mode NUL is one key, 0, and DEL stays 127.
    const std::string bytes("\x7f\x1b[A\r\n\0\xff", 8);
    pipe.write(bytes);
    EXPECT_EQ(waiting_keys(keyboard), codes_of(bytes));
}

TEST(KeyboardReaderBytes, InputArrivingLaterIsSeen) {
    KeyPipe pipe;
    KeyboardReader keyboard(pipe.reader(), KeyboardReader::Mode::Bytes);
    for (const char key : std::string("abc")) {
        // Asked twice, so that a "no" neither sticks nor is taken for the end of the input.
        EXPECT_FALSE(keyboard.key_waiting());
        EXPECT_FALSE(keyboard.key_waiting());
        pipe.write(std::string(1, key));
        ASSERT_TRUE(keyboard.key_waiting());
        EXPECT_EQ(keyboard.next_key(), key);
    }
    EXPECT_FALSE(keyboard.ended());
}

TEST(KeyboardReaderBytes, NoKeyAfterTheEnd) {
    KeyPipe pipe;
    KeyboardReader keyboard(pipe.reader(), KeyboardReader::Mode::Bytes);
    pipe.write("xy");
    pipe.close_writer();
    EXPECT_EQ(waiting_keys(keyboard), codes_of("xy"));
    EXPECT_TRUE(keyboard.ended());
    // A pipe whose writer is closed keeps reporting itself ready to poll(), so readiness must not
    // be mistaken for a key, however often it is asked.
    for (int i = 0; i < 100; ++i) {
        ASSERT_FALSE(keyboard.key_waiting());
    }
}

TEST(KeyboardReaderBytes, MoreThanOneReadFull) {
    KeyPipe pipe;
    KeyboardReader keyboard(pipe.reader(), KeyboardReader::Mode::Bytes);
    std::string bytes;
    // 200 bytes take several reads of 64, and those from 128 on check that no key comes out
    // negative.
    for (int i = 0; i < 200; ++i) {
        bytes += static_cast<char>(i);
    }
    pipe.write(bytes);
    EXPECT_EQ(waiting_keys(keyboard), codes_of(bytes));
}

TEST(KeyboardReaderBytes, GetchWaitsForAKey) {
    KeyPipe pipe;
    KeyboardReader keyboard(pipe.reader(), KeyboardReader::Mode::Bytes);
    // Taken here because inside the lambda gettid() would give the typist's own id. The typist
    // writes only once this thread sleeps, so next_key() really has to wait.
    const pid_t reader = gettid();
    std::thread typist([&pipe, reader] {
        wait_until_asleep(reader);
        pipe.write("z");
    });
    EXPECT_EQ(keyboard.next_key(), 'z');
    typist.join();
}

struct TerminalCase {
    const char* name;
    std::string written;  // in one write; the reader takes 64 bytes at a time
    std::vector<int> keys;
};

std::vector<int> letters(size_t count) {
    return std::vector<int>(count, 'a');
}

// The left side is taken by value and extended. In the table the right side is spelled out as a
// vector, since a bare braced list cannot be an operand of +.
std::vector<int> operator+(std::vector<int> left, const std::vector<int>& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

TEST(KeyboardReaderTerminal, KeysAcrossReadBoundaries) {
    // With reads of 64 bytes, 62 letters and ESC [ fill the first one and the 'A' comes in the
    // second. With 63 letters the ESC is the last byte of a full read and must wait for what
    // follows; if nothing does, it is the ESC key.
    const size_t read = KeyboardReader::ReadSize;
    const std::vector<TerminalCase> table = {
        {"keys and sequences in one read", "a\x7f\x1b[A\r\x1b", {'a', 8, 0, 72, 13, 27}},
        {"sequence cut after ESC [ by the read size", std::string(read - 2, 'a') + "\x1b[A",
         letters(read - 2) + std::vector<int>{0, 72}},
        {"sequence cut after ESC by the read size", std::string(read - 1, 'a') + "\x1b[A",
         letters(read - 1) + std::vector<int>{0, 72}},
        {"ESC at the end of a full read, nothing after", std::string(read - 1, 'a') + "\x1b",
         letters(read - 1) + std::vector<int>{27}},
        {"lone ESC ending a short second read", std::string(read, 'a') + "\x1b",
         letters(read) + std::vector<int>{27}},
        {"unknown sequence cut by the read size", std::string(read - 3, 'a') + "\x1b[99~b",
         letters(read - 3) + std::vector<int>{'b'}},
    };
    for (const TerminalCase& row : table) {
        KeyPipe pipe;
        KeyboardReader keyboard(pipe.reader(), KeyboardReader::Mode::Terminal);
        pipe.write(row.written);
        EXPECT_EQ(waiting_keys(keyboard), row.keys) << row.name;
    }
}

TEST(KeyboardReaderTerminal, RestOfSequenceWithinTheWait) {
    KeyPipe pipe;
    // A wait far longer than the typist takes: the rest is always in time.
    KeyboardReader keyboard(pipe.reader(), KeyboardReader::Mode::Terminal, 20000);
    pipe.write("\x1b[1;5");
    // The first part is already in the pipe, so key_waiting() finds an open sequence and sleeps
    // until the typist adds the 'A'. A reader that gave up at once would drop the sequence and
    // miss Ctrl-Up.
    const pid_t reader = gettid();
    std::thread typist([&pipe, reader] {
        wait_until_asleep(reader);
        pipe.write("A");
    });
    EXPECT_EQ(waiting_keys(keyboard), (std::vector<int>{0, 72}));
    typist.join();
}

TEST(KeyboardReaderTerminal, SequenceCutOffByTheWaitIsDropped) {
    KeyPipe pipe;
    // With so short a wait the sequence is given up inside the first key_waiting(), so the 'A'
    // written afterwards is a typed letter and not the end of Up.
    KeyboardReader keyboard(pipe.reader(), KeyboardReader::Mode::Terminal, 1);
    pipe.write("\x1b[");
    EXPECT_FALSE(keyboard.key_waiting());
    pipe.write("A");
    EXPECT_EQ(waiting_keys(keyboard), (std::vector<int>{'A'}));
}

TEST(KeyboardReaderTerminal, SwallowedSequenceLeavesNothingWaiting) {
    KeyPipe pipe;
    KeyboardReader keyboard(pipe.reader(), KeyboardReader::Mode::Terminal);
    pipe.write("\x1b[200~");
    // Bytes are there but make no key, so the answer has to come from decoding them. A yes here
    // would send the caller into a next_key() that blocks.
    EXPECT_FALSE(keyboard.key_waiting());
    pipe.write("\x1b[B");
    EXPECT_EQ(waiting_keys(keyboard), (std::vector<int>{0, 80}));
}

TEST(KeyboardReaderTerminal, EndOfInput) {
    struct EndCase {
        const char* name;
        std::string written;
        std::vector<int> keys;
    };
    const std::vector<EndCase> table = {
        {"ESC last", "x\x1b", {'x', 27}},
        {"open sequence last", "x\x1b[1", {'x'}},
        {"nothing", "", {}},
    };
    for (const EndCase& row : table) {
        KeyPipe pipe;
        KeyboardReader keyboard(pipe.reader(), KeyboardReader::Mode::Terminal);
        if (!row.written.empty()) {
            pipe.write(row.written);
        }
        // The end comes right behind the bytes and settles what is open: a last ESC becomes key
        // 27, while ESC [ 1 is dropped and only the x remains.
        pipe.close_writer();
        EXPECT_EQ(waiting_keys(keyboard), row.keys) << row.name;
        EXPECT_TRUE(keyboard.ended()) << row.name;
        EXPECT_FALSE(keyboard.key_waiting()) << row.name;
    }
}

}  // namespace
