// Prints what a virtual GameBoy's state file holds, for the kernel checks:
//   gameboy_memory program STATE   the program, "<number> <text>" and LF a line
//   gameboy_memory listing STATE   the program as an upload captures its
//                                  listing: "<number> <text>" and CR LF a line
#include <cstdio>
#include <cstring>
#include <string>

#include "gameboy/state_file.h"

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "program") != 0 && strcmp(argv[1], "listing") != 0)) {
        fprintf(stderr, "usage: gameboy_memory program|listing STATE\n");
        return 2;
    }
    gameboy::Memory memory;
    std::string error;
    if (!gameboy::load_state(argv[2], memory, error)) {
        fprintf(stderr, "gameboy_memory: %s\n", error.c_str());
        return 1;
    }
    const char* line_end = strcmp(argv[1], "listing") == 0 ? "\r\n" : "\n";
    for (const auto& [number, text] : memory.program) {
        printf("%u ", static_cast<unsigned>(number));
        fwrite(text.data(), 1, text.size(), stdout);
        fputs(line_end, stdout);
    }
    return 0;
}
