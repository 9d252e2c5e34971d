#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include "basic_run.h"
TEST(Scratch, Run) {
    const char* f = getenv("BAS");
    if (!f) GTEST_SKIP();
    std::ifstream in(f);
    std::stringstream s; s << in.rdbuf();
    std::vector<std::string> inputs;
    if (const char* i = getenv("IN")) { std::string x = i; size_t a = 0; while (a <= x.size()) { size_t b = x.find('|', a); if (b == std::string::npos) b = x.size(); inputs.push_back(x.substr(a, b - a)); a = b + 1; } }
    auto r = basic_test::RunProgram(s.str(), inputs);
    for (char& c : r.output) if (c == '\r') c = '\n';
    printf("%s\n[waiting=%d statements=%llu]\n", r.output.c_str(), r.waiting, (unsigned long long)r.statements);
}
