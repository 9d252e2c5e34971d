// A download through ravlo-sim with a state file against one without, as a
// user runs it: the state file is written about once a second, so its cost
// stays a small part of the download's however long the program is.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

void BM_DownloadWithStateFile(benchmark::State& state) {
    const auto lines = static_cast<int>(state.range(0));
    const bool with_state = state.range(1) != 0;
    std::string folder = (std::filesystem::temp_directory_path() / "ravlo-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string program = folder + "/p.bas";
    const std::string state_file = folder + "/gb.state";
    {
        std::ofstream out(program, std::ios::binary);
        for (int i = 1; i <= lines; i++) {
            out << i << " PRINT \"LINE " << i << "\"\r\n";
        }
    }
    std::vector<std::string> args{RAVLO_SIM_PATH, "--ideal"};
    if (with_state) {
        args.insert(args.end(), {"--state", state_file});
    }
    args.insert(args.end(), {"-w", "1", "-d", program});
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        unlink(state_file.c_str());
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("ravlo-sim failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(lines) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DownloadWithStateFile)
    ->ArgNames({"lines", "state"})
    ->ArgsProduct({{1000, 15000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
