// A 4 KiB program downloaded and uploaded back in one command line over the
// simulated bridge board, against the GameBoy's floor: each exchange takes
// the GameBoy at least 8 bits of two 1 us phases and its re-arm of 30 us
// plus up to 6 us of jitter, about 52 us. Runs ravlo-bridge-sim and ravlo
// as a user does, at USB latencies of 0, 1 and 4 ms, and ravlo-sim over the
// virtual parallel port at -g 45 and at the -w given (default 9000), and
// prints a table:
// the simulated time of the bridge's run (the board's and the USB's time;
// the PC's own takes none), the GameBoy's exchanges, the floor those
// exchanges make, their ratio, the run's wall time, and whether the
// listing came back byte for byte.
//
//   ravlo_bridge_bench [-w N]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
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

Row Bridge(const std::string& dir, int latency_us) {
    Row row;
    row.cable = "bridge, USB latency " + std::to_string(latency_us / 1000) + " ms";
    const std::string report = dir + "/board.err";
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return row;
    const pid_t board = fork();
    if (board == 0) {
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
    std::string path;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') path.push_back(c);
    const Run run = RoundTripWith({RAVLO_PATH, "--bridge", path}, dir, Keys::None);
    row.wall_s = run.seconds;
    close(in[1]);
    close(out[0]);
    waitpid(board, nullptr, 0);
    const std::string text = ReadFile(report);
    row.simulated_ms = Figure(text, "ms,");
    row.exchanges = Figure(text, "exchanges");
    row.same = run.exact;
    return row;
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

    printf("| cable | simulated time | GameBoy exchanges | floor (52 us each) | time / floor | wall time | byte for byte |\n");
    printf("|---|---|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        const double floor_ms = r.exchanges * FloorUsPerExchange / 1000;
        if (r.simulated_ms >= 0) {
            printf("| %s | %.1f ms | %.0f | %.1f ms | %.2f | %.2f s | %s |\n", r.cable.c_str(), r.simulated_ms,
                   r.exchanges, floor_ms, r.simulated_ms / floor_ms, r.wall_s, r.same ? "yes" : "no");
        } else {
            printf("| %s | (real time) | %.0f | %.1f ms | %.2f | %.2f s | %s |\n", r.cable.c_str(), r.exchanges,
                   floor_ms, r.wall_s * 1000 / floor_ms, r.wall_s, r.same ? "yes" : "no");
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
