#include "vcd_reader.h"

#include <sstream>

bool Vcd::parse(const std::string& text, std::string& error) {
    std::istringstream in(text);
    std::string token;
    bool definitions = true;
    bool have_time = false;
    uint64_t time = 0;
    while (in >> token) {
        if (definitions) {
            if (token == "$timescale") {
                std::string part;
                while (in >> part && part != "$end") {
                    timescale += (timescale.empty() ? "" : " ") + part;
                }
            } else if (token == "$var") {
                std::string type, size, id, name, end;
                in >> type >> size >> id >> name >> end;
                if (type != "wire" || size != "1" || end != "$end") {
                    error = "unexpected $var " + type + " " + size + " " + id + " " + name;
                    return false;
                }
                names[id] = name;
            } else if (token == "$enddefinitions") {
                in >> token;
                definitions = false;
            } else if (token[0] == '$' && token != "$end") {
                std::string part;  // $version, $date, $comment, $scope, $upscope
                while (token != "$scope" && token != "$upscope" && in >> part && part != "$end") {
                }
            }
            continue;
        }
        if (token == "$dumpvars" || token == "$end") {
            continue;
        }
        if (token[0] == '#') {
            const uint64_t next = std::stoull(token.substr(1));
            if (have_time && next <= time) {
                error = "time " + token + " after #" + std::to_string(time);
                return false;
            }
            time = next;
            have_time = true;
            continue;
        }
        if (!have_time || token.size() < 2 || (token[0] != '0' && token[0] != '1') ||
            names.count(token.substr(1)) == 0) {
            error = "unexpected " + token;
            return false;
        }
        const std::string& name = names[token.substr(1)];
        if (time == 0) {
            initial[name] = token[0];
        } else {
            changes.push_back({time, name, token[0]});
        }
    }
    if (definitions) {
        error = "no $enddefinitions";
        return false;
    }
    return true;
}

std::string Vcd::sampled_at_rising_clock(const std::string& line) const {
    std::map<std::string, char> level = initial;
    std::string bits;
    for (const VcdChange& change : changes) {
        if (change.line == "clock" && change.value == '1' && level["clock"] == '0') {
            bits.push_back(level[line]);
        }
        level[change.line] = change.value;
    }
    return bits;
}

int Vcd::clock_edges(char to) const {
    const char from = to == '0' ? '1' : '0';
    char clock = initial.count("clock") ? initial.at("clock") : 'x';
    int count = 0;
    for (const VcdChange& change : changes) {
        if (change.line == "clock") {
            count += clock == from && change.value == to ? 1 : 0;
            clock = change.value;
        }
    }
    return count;
}

int Vcd::rising_clock_edges_while(const std::string& line, char value) const {
    const std::string levels = sampled_at_rising_clock(line);
    int count = 0;
    for (const char level : levels) {
        count += level == value ? 1 : 0;
    }
    return count;
}
