// INPUT: the prompt, then the typed line taken value by value.
#include "basic/engine.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "basic/constants.h"
#include "basic/number_format.h"

namespace gameboy::basic {

void Engine::do_input_start() {
    input_prompt_ = "? ";
    if (*p_ == TokString) {
        const std::string text(reinterpret_cast<const char*>(p_ + 2), p_[1]);
        p_ = skip_token(p_);
        if (*p_ == ';') {
            input_prompt_ = text + "? ";
        } else if (*p_ == ',') {
            input_prompt_ = text;
        } else {
            throw Error{"SYNTAX"};
        }
        p_++;
    }
    input_line_ = line_;
    input_vars_ = p_;
    input_seed_ = false;
    print(input_prompt_);
    state_ = State::Input;
}

void Engine::input_line(std::string_view line) {
    if (state_ != State::Input) {
        return;
    }
    state_ = State::Running;
    try {
        if (do_input_values(line)) {
            jumped_ = false;
            end_of_statement();
        } else {
            state_ = State::Input;
        }
    } catch (const Error& e) {
        const std::string message = std::string("?") + e.message + " ERROR";
        finish(message.c_str(), true);
    }
}

namespace {

struct Field {
    std::string text;
    bool quoted = false;
};

// The typed line cut at its commas; a field in quotes keeps its commas,
// an unquoted one loses its spaces at both ends. False when something
// other than spaces follows a closing quote.
bool SplitFields(std::string_view line, std::vector<Field>& fields) {
    size_t at = 0;
    for (;;) {
        Field field;
        while (at < line.size() && line[at] == ' ') {
            at++;
        }
        if (at < line.size() && line[at] == '"') {
            field.quoted = true;
            const size_t end = line.find('"', at + 1);
            const size_t stop = end == std::string_view::npos ? line.size() : end;
            field.text = std::string(line.substr(at + 1, stop - at - 1));
            at = end == std::string_view::npos ? line.size() : end + 1;
            while (at < line.size() && line[at] == ' ') {
                at++;
            }
            if (at < line.size() && line[at] != ',') {
                return false;
            }
        } else {
            const size_t end = std::min(line.find(',', at), line.size());
            field.text = std::string(line.substr(at, end - at));
            while (!field.text.empty() && field.text.back() == ' ') {
                field.text.pop_back();
            }
            at = end;
        }
        fields.push_back(std::move(field));
        if (at >= line.size()) {
            return true;
        }
        at++;  // the comma
    }
}

// A number field: a number and nothing else, or nothing (0).
bool NumberField(const Field& field, double& value) {
    value = 0;
    if (field.quoted) {
        return false;
    }
    const size_t used = parse_number(field.text, value);
    return used == field.text.size();
}

}  // namespace

void Engine::redo_input() {
    print("?Redo from start");
    put(KeyReturn);
    print(input_prompt_);
}

// Takes the whole line or none of it: a wrong count of values or a value
// that is no number for a number variable answers "?Redo from start" and
// asks again.
bool Engine::do_input_values(std::string_view line) {
    line_ = input_line_;
    p_ = input_vars_;
    std::vector<Field> fields;
    if (!SplitFields(line, fields)) {
        redo_input();
        return false;
    }
    if (input_seed_) {
        double seed = 0;
        if (fields.size() != 1 || !NumberField(fields[0], seed)) {
            print(input_prompt_);  // asked again, with no message
            return false;
        }
        input_seed_ = false;
        Value v;
        v.number = seed;
        v.type = NumberType::Integer;
        reseed(v);
        return true;
    }
    std::vector<Target> targets;
    std::vector<Value> values;
    for (;;) {
        targets.push_back(target());
        const size_t k = targets.size() - 1;
        Value v;
        if (k < fields.size()) {
            if (targets[k].kind == 1) {
                v.is_string = true;
                v.text = fields[k].text;
            } else if (NumberField(fields[k], v.number)) {
                v.type = NumberType::Double;  // as typed: assign() rounds it
            } else {
                fields.clear();  // no number: asked again
            }
        }
        values.push_back(std::move(v));
        if (*p_ != ',') {
            break;
        }
        p_++;
    }
    if (fields.size() != targets.size()) {
        redo_input();
        return false;
    }
    for (size_t k = 0; k < targets.size(); k++) {
        assign(targets[k], values[k]);
    }
    return true;
}

// RANDOMIZE n reseeds RND; RANDOMIZE alone asks for n as INPUT asks, and
// again (with no "?Redo from start", as GW-BASIC's emulator does) until
// the answer is a number; one outside -32768 to 32767 is an overflow.
void Engine::do_randomize() {
    if (!at_statement_end()) {
        Value v;
        expression(v);
        if (v.is_string) {
            throw Error{"TYPE MISMATCH"};
        }
        reseed(v);
        return;
    }
    input_prompt_ = "Random number seed (-32768 to 32767)? ";
    input_line_ = line_;
    input_vars_ = p_;
    input_seed_ = true;
    print(input_prompt_);
    state_ = State::Input;
}

}  // namespace gameboy::basic
