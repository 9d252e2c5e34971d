// Runs an executable as a child process, as a user or a script would, and
// says how it ended; with the scratch folders and whole files the runs use
// (scratch_files.h).
// Needs no test framework: the fuzz targets use it too. A child is started
// with posix_spawn, never by copying the caller, whose address space may be
// a fuzzer's, and large.
#pragma once

#include <string>
#include <vector>

#include "scratch_files.h"

// How a child ended.
struct SpawnResult {
    int status = -1;         // exit status, or -1 when it did not exit normally
    int signal = 0;          // the signal that ended it, if one did
    bool timed_out = false;  // it outlived its bound and was killed
};

// How a child ended, and what it wrote.
struct ChildResult : SpawnResult {
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs argv[0] with the arguments argv, input written to its standard input
// (then closed), in the directory cwd when not empty. A child that runs
// longer than timeout_seconds is killed (a safety net, not a measurement).
// A program that cannot be started ends with status 127, as a shell says.
ChildResult run_child(const std::vector<std::string>& argv, const std::string& input = "",
                      const std::string& cwd = "", int timeout_seconds = 300);

// Runs argv[0] with the arguments argv as run_child does, its standard input
// open until it ends: each time prompt appears anew on its standard error,
// reply is written to its standard input, as a user answers what a program
// says.
ChildResult run_child_answering(const std::vector<std::string>& argv, const std::string& prompt,
                                const std::string& reply, const std::string& cwd = "",
                                int timeout_seconds = 300);

// Runs argv[0] with the arguments argv in the directory cwd, its standard
// input read from input_path, its standard output and error written to
// output_path and error_path; killed when it runs longer than timeout_ms.
// A program that cannot be started aborts the caller.
SpawnResult spawn_and_wait(const std::vector<std::string>& argv, const std::string& input_path,
                           const std::string& output_path, const std::string& error_path,
                           const std::string& cwd, int timeout_ms);
