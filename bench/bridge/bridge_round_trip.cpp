// The bridge board against the GameBoy's floor: each exchange takes the
// GameBoy at least 8 bits of two 1 us phases and its re-arm of 30 us plus
// up to 6 us of jitter, about 52 us. Runs ravlo-bridge-sim and ravlo as a
// user does, and prints two tables.
//
// A 4 KiB program downloaded and uploaded back in one command line, at USB
// latencies of 0, 1 and 4 ms, beside ravlo-sim over the virtual parallel
// port at -g 45 and at the -w given (default 9000): the simulated time of
// the bridge's run (the board's and the USB's time; the PC's own takes
// none), the GameBoy's exchanges, the floor of the exchanges the round trip
// needs (those of the virtual parallel port at -g 45: a listening board
// exchanges more, idle, ahead of what the PC takes), their ratio, the run's
// wall time, and whether the listing came back byte for byte.
//
// Terminal mode, at a terminal (a pseudo-terminal): a program that prints
// 60 lines, then one that prints 300, each typed with -n -d and then RUN in
// -t, at USB latencies of 1 and 4 ms. Each character printed costs the
// GameBoy an exchange: the growth of the simulated time from the first run
// to the second, over the characters that came in addition, against 52 us.
//
//   ravlo_bridge_bench [-w N]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "round_trip.h"

namespace {

constexpr double FloorUsPerExchange = 8 * 2 * 1.0 + 30 + 6;

// The number before name in text ("622 exchanges"), or -1.
double Figure(const std::string& text, const std::string& name) {
    const size_t at = text.find(" " + name);
    if (at == std::string::npos) return -1;
    size_t start = at;
    while (start > 0 && (isdigit(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '.')) start--;
    return atof(text.c_str() + start);
}

struct Row {
    std::string cable;
    double simulated_ms = -1;
    double exchanges = -1;
    double wall_s = 0;
    bool same = false;
};

// The simulated board, started; its report read when it ends.
struct Board {
    pid_t pid = -1;
    int input = -1;
    std::string path;
    std::string report;

    Board(const std::string& dir, int latency_us) : report(dir + "/board.err") {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            const int err = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            close(in[1]);
            close(out[0]);
            const std::string latency = std::to_string(latency_us);
            execl(RAVLO_BRIDGE_SIM_PATH, RAVLO_BRIDGE_SIM_PATH, "--report", "--seed", "19", "--phase", "3",
                  "--latency-us", latency.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input = in[1];
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') path.push_back(c);
        close(out[0]);
    }

    // Ends the board; its report line.
    std::string finish() {
        close(input);
        waitpid(pid, nullptr, 0);
        return ReadFile(report);
    }
};

Row Bridge(const std::string& dir, int latency_us) {
    Row row;
    row.cable = "bridge, USB latency " + std::to_string(latency_us / 1000) + " ms";
    Board board(dir, latency_us);
    const Run run = RoundTripWith({RAVLO_PATH, "--bridge", board.path}, dir, Keys::None);
    row.wall_s = run.seconds;
    const std::string text = board.finish();
    row.simulated_ms = Figure(text, "ms,");
    row.exchanges = Figure(text, "exchanges");
    row.same = run.exact;
    return row;
}

// A program that prints lines lines of the same text.
std::string PrintingProgram(int lines) {
    return "10 FOR I = 1 TO " + std::to_string(lines) +
           "\n20 PRINT \"THE BRIDGE BOARD STREAMS WHAT IS PRINTED\"\n30 NEXT I\n40 PRINT \"DONE\"\n";
}

struct Printed {
    double simulated_ms = -1;
    long characters = 0;  // what the terminal showed after RUN, line ends counted once
    bool whole = false;   // every line came, and terminal mode ended with ESC
};

// The program typed in with -n -d, then RUN typed in -t, at a terminal;
// ESC once DONE has come.
Printed PrintRun(const std::string& dir, int latency_us, int lines) {
    Printed printed;
    const std::string program = dir + "/print.bas";
    std::ofstream(program) << PrintingProgram(lines);
    Board board(dir, latency_us);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execl(RAVLO_PATH, RAVLO_PATH, "--bridge", board.path.c_str(), "-n", "-d", program.c_str(), "-t",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string out;
    bool typed = false;
    size_t run_at = std::string::npos;
    const double start = NowSeconds();
    while (NowSeconds() - start < 300) {
        pollfd fd = {master, POLLIN, 0};
        if (poll(&fd, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) break;
            out.append(buffer, static_cast<size_t>(got));
        }
        if (!typed && out.find("Terminal mode.") != std::string::npos) {
            typed = true;
            if (write(master, "RUN\r", 4) != 4) break;
        }
        if (typed && run_at == std::string::npos) {
            run_at = out.find("RUN");
        }
        if (run_at != std::string::npos && out.find("DONE", run_at) != std::string::npos) {
            if (write(master, "\x1b", 1) != 1) break;
            int status = 0;
            waitpid(pid, &status, 0);
            printed.whole = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            break;
        }
    }
    if (!printed.whole) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(master);
    const std::string text = board.finish();
    printed.simulated_ms = Figure(text, "ms,");
    if (run_at != std::string::npos) {
        const size_t done = out.find("DONE", run_at);
        for (size_t i = run_at; i < done && i < out.size(); i++) {
            printed.characters += out[i] != '\r' ? 1 : 0;
        }
        // Every line came whole.
        size_t count = 0;
        for (size_t at = out.find("STREAMS WHAT", run_at); at != std::string::npos && at < done;
             at = out.find("STREAMS WHAT", at + 1)) {
            count++;
        }
        printed.whole = printed.whole && count == static_cast<size_t>(lines);
    }
    return printed;
}

// timing: "-w" or "-g" and its value.
Row Parallel(const std::string& dir, const std::string& timing, const std::string& value) {
    Row row;
    row.cable = "parallel (ravlo-sim), " + timing + " " + value;
    const Run run =
        RoundTripWith({RAVLO_SIM_PATH, "--report", "--seed", "19", "--phase", "3", timing, value}, dir, Keys::None);
    row.wall_s = run.seconds;
    row.exchanges = static_cast<double>(run.exchanges);
    row.same = run.exact;
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    std::string w = "9000";
    if (argc == 3 && strcmp(argv[1], "-w") == 0) {
        w = argv[2];
    }
    const std::string dir = ProgramDir();
    std::vector<Row> rows;
    for (int latency : {0, 1000, 4000}) rows.push_back(Bridge(dir, latency));
    rows.push_back(Parallel(dir, "-g", "45"));
    rows.push_back(Parallel(dir, "-w", w));

    // The exchanges the round trip needs: the virtual parallel port's at -g 45.
    const double needed = rows[3].exchanges;
    const double floor_ms = needed * FloorUsPerExchange / 1000;
    printf("| cable | simulated time | GameBoy exchanges | floor (%.0f exchanges, 52 us each) | time / floor | wall time | byte for byte |\n",
           needed);
    printf("|---|---|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        if (r.simulated_ms >= 0) {
            printf("| %s | %.1f ms | %.0f | %.1f ms | %.2f | %.2f s | %s |\n", r.cable.c_str(), r.simulated_ms,
                   r.exchanges, floor_ms, r.simulated_ms / floor_ms, r.wall_s, r.same ? "yes" : "no");
        } else {
            printf("| %s | (real time) | %.0f | %.1f ms | %.2f | %.2f s | %s |\n", r.cable.c_str(), r.exchanges,
                   floor_ms, r.wall_s * 1000 / floor_ms, r.wall_s, r.same ? "yes" : "no");
        }
    }

    printf("\n| terminal mode over the bridge | 60 lines | 300 lines | characters more | per character | "
           "per character / 52 us | every line shown |\n");
    printf("|---|---|---|---|---|---|---|\n");
    for (int latency : {1000, 4000}) {
        const Printed few = PrintRun(dir, latency, 60);
        const Printed many = PrintRun(dir, latency, 300);
        const long more = many.characters - few.characters;
        const double per_us = more > 0 ? (many.simulated_ms - few.simulated_ms) * 1000 / static_cast<double>(more) : 0;
        printf("| USB latency %d ms | %.1f ms | %.1f ms | %ld | %.1f us | %.2f | %s |\n", latency / 1000,
               few.simulated_ms, many.simulated_ms, more, per_us, per_us / FloorUsPerExchange,
               few.whole && many.whole ? "yes" : "no");
    }
    std::filesystem::remove_all(dir);
    return 0;
}
