// The download's file as the platform opens it and tells its size, and
// whether standard error is a terminal, on real files and descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "child_process.h"
#include "platform/platform.h"

namespace {

// A folder of its own for each test, removed after it.
class DownloadFile : public ::testing::Test {
protected:
    std::string path(const char* name) const { return scratch_.path() + "/" + name; }

private:
    ScratchDir scratch_;
};

// Opened or refused by what the name is; a FIFO with no writer opens at
// once (a test that hung here would time out) and reads as empty.
TEST_F(DownloadFile, OpensWhatCanBeReadAndTellsTheSizeOfARegularFile) {
    write_file(path("prog.bas"), "10 PRINT 1\r\n");
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0644), 0);
    const struct {
        std::string name;
        bool opens;
        long long size;    // when it opens
        std::string read;  // all it gives
    } cases[] = {
        {path("prog.bas"), true, 12, "10 PRINT 1\r\n"},
        {path("pipe"), true, -1, ""},
        {"/dev/null", true, -1, ""},
        {path("sub"), false, 0, ""},
        {path("missing.bas"), false, 0, ""},
    };
    for (const auto& c : cases) {
        FILE* fp = download_file_open(c.name.c_str());
        ASSERT_EQ(fp != nullptr, c.opens) << c.name;
        if (fp == nullptr) {
            continue;
        }
        EXPECT_EQ(regular_file_size(fp), c.size) << c.name;
        std::string read;
        for (int byte; (byte = fgetc(fp)) != EOF;) {
            read += static_cast<char>(byte);
        }
        EXPECT_EQ(read, c.read) << c.name;
        EXPECT_TRUE(feof(fp)) << c.name;
        fclose(fp);
    }
}

// The file stays without waiting, so that its reads can wait for the
// keyboard too.
TEST_F(DownloadFile, StaysWithoutWaiting) {
    write_file(path("prog.bas"), "");
    FILE* fp = download_file_open(path("prog.bas").c_str());
    ASSERT_NE(fp, nullptr);
    EXPECT_NE(fcntl(fileno(fp), F_GETFL) & O_NONBLOCK, 0);
    fclose(fp);
}

// Standard error as a pipe, then as a terminal.
TEST(ErrorStream, IsATerminalOnlyWhenItIsOne) {
    const int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    int controller = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    const struct {
        int fd;
        bool terminal;
    } cases[] = {{pipe_ends[1], false}, {terminal, true}};
    bool answers[2] = {};
    for (size_t i = 0; i < 2; i++) {
        fflush(stderr);
        dup2(cases[i].fd, STDERR_FILENO);
        answers[i] = error_stream_is_terminal();
        dup2(saved, STDERR_FILENO);
    }
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(answers[i], cases[i].terminal) << i;
    }
    for (const int fd : {saved, pipe_ends[0], pipe_ends[1], controller, terminal}) {
        close(fd);
    }
}

}  // namespace
