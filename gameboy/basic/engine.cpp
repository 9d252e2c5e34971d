#include "gameboy/basic/engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gameboy/basic/number_format.h"

namespace gameboy::basic {

namespace {

constexpr double Largest = 1.70141183e38;
constexpr uint8_t Return = 13;
constexpr uint8_t FormFeed = 12;
constexpr uint8_t Backspace = 8;
constexpr size_t ZoneWidth = 14;
constexpr int NoLine = -2;

}  // namespace

Engine::Engine(OutputSink& output) : output_(output), line_of_number_(65536, -1) {
    seed(0);
}

// --- Output --------------------------------------------------------------

void Engine::note_output(uint8_t byte) {
    if (byte == Return || byte == FormFeed) {
        column_ = 0;
    } else if (byte == Backspace) {
        column_ = column_ > 0 ? column_ - 1 : 0;
    } else {
        column_++;
    }
}

void Engine::put(uint8_t byte) {
    // 0 and 1 (the link's acknowledgement) and bytes from 80h up (lost
    // framing to the PC) never go on the wire.
    if (byte <= 1 || byte >= 0x80) {
        return;
    }
    output_.put(byte);
    note_output(byte);
    printed_++;
}

void Engine::print(std::string_view text) {
    for (const char c : text) {
        put(static_cast<uint8_t>(c));
    }
}

void Engine::new_line_if_needed() {
    if (column_ != 0) {
        put(Return);
    }
}

void Engine::finish(const char* message, bool with_line) {
    new_line_if_needed();
    if (message != nullptr) {
        print(message);
        if (with_line && line_ >= 0) {
            print(" IN ");
            print(std::to_string(lines_[static_cast<size_t>(line_)].number));
        }
        put(Return);
    }
    print("Ok");
    put(Return);
    state_ = State::Ready;
}

// --- Program -------------------------------------------------------------

void Engine::prepare(const Listing& program) {
    if (stale_) {
        symbols_ = Symbols{};
        for (const Line& line : lines_) {
            line_of_number_[line.number] = -1;
        }
        lines_.clear();
        for (const auto& [number, text] : program) {
            line_of_number_[number] = static_cast<int32_t>(lines_.size());
            lines_.push_back(Line{number, tokenise(text, symbols_)});
        }
        stale_ = false;
    }
    stack_.clear();
    clear_variables();
}

void Engine::clear_variables() {
    numbers_.assign(symbols_.names[0].size(), 0.0);
    texts_.assign(symbols_.names[1].size(), std::string());
    arrays_[0].assign(symbols_.names[2].size(), Array{});
    arrays_[1].assign(symbols_.names[3].size(), Array{});
    functions_[0].assign(symbols_.names[0].size(), Function{});
    functions_[1].assign(symbols_.names[1].size(), Function{});
    elements_ = 0;
    data_line_ = 0;
    data_scan_ = nullptr;
    data_at_ = nullptr;
    stack_.clear();
}

void Engine::start_at(int line) {
    line_ = line;
    if (line < 0 || static_cast<size_t>(line) >= lines_.size()) {
        finish(nullptr, false);
        return;
    }
    p_ = reinterpret_cast<const uint8_t*>(lines_[static_cast<size_t>(line)].code.data());
    state_ = State::Running;
}

void Engine::run(const Listing& program) {
    prepare(program);
    seed(0);
    start_at(0);
}

void Engine::direct(std::string_view text, const Listing& program) {
    if (stale_) {
        prepare(program);
    }
    stack_.clear();
    direct_code_ = tokenise(text, symbols_);
    // Names the line brings in get their storage; the others keep theirs.
    numbers_.resize(symbols_.names[0].size());
    texts_.resize(symbols_.names[1].size());
    arrays_[0].resize(symbols_.names[2].size());
    arrays_[1].resize(symbols_.names[3].size());
    functions_[0].resize(symbols_.names[0].size());
    functions_[1].resize(symbols_.names[1].size());
    line_ = -1;
    p_ = reinterpret_cast<const uint8_t*>(direct_code_.data());
    state_ = State::Running;
}

void Engine::step(uint64_t statements, size_t room) {
    printed_ = 0;
    while (state_ == State::Running && statements-- > 0 && printed_ < room) {
        try {
            statement();
        } catch (const Error& e) {
            if (e.line != NoLine) {
                line_ = e.line;
            }
            const std::string message = std::string("?") + e.message + " ERROR";
            finish(message.c_str(), true);
        }
    }
}

void Engine::interrupt() {
    if (state_ == State::Ready) {
        return;
    }
    if (state_ == State::Input) {
        line_ = input_line_;
    }
    finish("BREAK", true);
}

void Engine::next_line() {
    jumped_ = true;
    if (line_ < 0 || static_cast<size_t>(++line_) >= lines_.size()) {
        finish(nullptr, false);
        return;
    }
    p_ = reinterpret_cast<const uint8_t*>(lines_[static_cast<size_t>(line_)].code.data());
}

int Engine::find_line(double number, bool must_exist) {
    if (number < 0 || number > 65535 || number != std::floor(number)) {
        throw Error{"UNDEF'D STATEMENT"};
    }
    const int32_t index = line_of_number_[static_cast<size_t>(number)];
    if (index < 0 && must_exist) {
        throw Error{"UNDEF'D STATEMENT"};
    }
    return index;
}

void Engine::jump_to_number(double number) {
    line_ = find_line(number, true);
    p_ = reinterpret_cast<const uint8_t*>(lines_[static_cast<size_t>(line_)].code.data());
    jumped_ = true;
}

// --- Statements ----------------------------------------------------------

bool Engine::at_statement_end() const {
    return *p_ == TokEnd || *p_ == ':' || *p_ == TokElse;
}

void Engine::expect(uint8_t byte) {
    if (*p_ != byte) {
        throw Error{"SYNTAX"};
    }
    p_++;
}

uint16_t Engine::read_index() {
    const uint16_t index = static_cast<uint16_t>(p_[0] | (p_[1] << 8));
    p_ += 2;
    return index;
}

double Engine::line_number() {
    if (*p_ != TokNumber) {
        throw Error{"SYNTAX"};
    }
    double value;
    memcpy(&value, p_ + 1, sizeof value);
    p_ += 1 + sizeof value;
    return value;
}

void Engine::end_of_statement() {
    if (*p_ == ':') {
        p_++;
    } else if (*p_ == TokEnd || *p_ == TokElse) {
        next_line();
    } else {
        throw Error{"SYNTAX"};
    }
}

void Engine::statement() {
    // Counted: every statement but the empty ones and the ends of lines.
    statements_ += *p_ != TokEnd && *p_ != ':' ? 1 : 0;
    nesting_ = 0;
    jumped_ = false;
    const uint8_t token = *p_;
    if (token >= TokFirstKeyword) {
        p_++;
    }
    switch (token) {
        case TokEnd:
        case TokElse:
        case TokRem:
            next_line();
            return;
        case ':':
            p_++;
            return;
        case TokPrint:
            do_print();
            break;
        case TokNumVar:
        case TokStrVar:
        case TokNumArray:
        case TokStrArray:
        case TokLet:
            do_let();
            break;
        case TokIf:
            do_if();
            break;
        case TokGoto:
            jump_to_number(line_number());
            break;
        case TokGosub: {
            const double number = line_number();
            push(Frame{false, 0, 0, 0, line_, p_});
            jump_to_number(number);
            break;
        }
        case TokReturn:
            do_return();
            break;
        case TokFor:
            do_for();
            break;
        case TokNext:
            do_next();
            break;
        case TokInput:
            do_input_start();
            break;
        case TokOn:
            do_on();
            break;
        case TokDim:
            do_dim();
            break;
        case TokRead:
            do_read();
            break;
        case TokData:
            p_ = skip_token(p_);
            break;
        case TokRestore:
            data_line_ = at_statement_end() ? 0 : find_line(line_number(), true);
            data_scan_ = nullptr;
            data_at_ = nullptr;
            break;
        case TokDef:
            do_def();
            break;
        case TokEndStmt:
            finish(nullptr, false);
            return;
        case TokStop:
            finish("BREAK", true);
            return;
        case TokRandomize:
            seed(at_statement_end() ? static_cast<double>(statements_) : number_expression());
            break;
        case TokClear:
            clear_variables();
            break;
        case TokCls:
            put(FormFeed);
            break;
        case TokRun:
            if (at_statement_end()) {
                clear_variables();
                seed(0);
                start_at(0);
            } else {
                const int line = find_line(line_number(), true);
                clear_variables();
                seed(0);
                start_at(line);
            }
            return;
        default:
            throw Error{"SYNTAX"};
    }
    if (!jumped_ && state_ == State::Running) {
        end_of_statement();
    }
}

void Engine::do_print() {
    bool line_end = true;
    while (!at_statement_end()) {
        const uint8_t t = *p_;
        if (t == ';') {
            p_++;
            line_end = false;
        } else if (t == ',') {
            p_++;
            const size_t next = (column_ / ZoneWidth + 1) * ZoneWidth;
            while (column_ < next) {
                put(' ');
            }
            line_end = false;
        } else if (t == TokTab || t == TokSpc) {
            p_++;
            const int n = integer_expression(0, 255);
            expect(')');
            if (t == TokTab) {
                while (column_ < static_cast<size_t>(n)) {
                    put(' ');
                }
            } else {
                for (int i = 0; i < n; i++) {
                    put(' ');
                }
            }
            line_end = false;
        } else {
            Value v;
            expression(v);
            if (v.is_string) {
                print(v.text);
            } else {
                print(format_number(v.number));
                put(' ');
            }
            line_end = true;
        }
    }
    if (line_end) {
        put(Return);
    }
}

void Engine::do_let() {
    const Target t = target();
    expect('=');
    Value v;
    expression(v);
    assign(t, v);
}

void Engine::do_if() {
    Value v;
    expression(v);
    const bool truth = v.is_string ? !v.text.empty() : v.number != 0;
    bool go_to = false;
    if (*p_ == TokThen) {
        p_++;
    } else if (*p_ == TokGoto) {
        p_++;
        go_to = true;
    } else {
        throw Error{"SYNTAX"};
    }
    jumped_ = true;
    if (!truth) {
        while (*p_ != TokEnd && *p_ != TokElse) {
            p_ = skip_token(p_);
        }
        if (*p_ == TokEnd) {
            next_line();
            return;
        }
        p_++;
        go_to = false;
    }
    if (*p_ == TokNumber || go_to) {
        jump_to_number(line_number());
    }
    // Otherwise the statement after THEN (or ELSE) is the next one.
}

void Engine::push(const Frame& frame) {
    if (stack_.size() >= MaxStack) {
        throw Error{"OUT OF MEMORY"};
    }
    stack_.push_back(frame);
}

void Engine::do_for() {
    if (*p_ != TokNumVar) {
        throw Error{"SYNTAX"};
    }
    p_++;
    const uint16_t var = read_index();
    expect('=');
    const double start = number_expression();
    expect(TokTo);
    const double limit = number_expression();
    double step = 1;
    if (*p_ == TokStep) {
        p_++;
        step = number_expression();
    }
    numbers_[var] = start;
    // A loop of the same variable still open (left by a GOTO) is dropped.
    for (size_t i = stack_.size(); i-- > 0;) {
        if (!stack_[i].is_for) {
            break;
        }
        if (stack_[i].var == var) {
            stack_.erase(stack_.begin() + static_cast<long>(i));
            break;
        }
    }
    if (!at_statement_end()) {
        throw Error{"SYNTAX"};
    }
    if (step >= 0 ? start > limit : start < limit) {
        skip_loop(var);
        return;
    }
    push(Frame{true, var, limit, step, line_, p_});
}

void Engine::skip_loop(uint16_t var) {
    // A loop that runs no time: on after its NEXT, found by counting the
    // FOR and NEXT statements in between.
    int line = line_;
    const uint8_t* q = p_;
    int depth = 0;
    for (;;) {
        if (*q == TokEnd) {
            if (line < 0 || static_cast<size_t>(++line) >= lines_.size()) {
                throw Error{"FOR WITHOUT NEXT"};
            }
            q = reinterpret_cast<const uint8_t*>(lines_[static_cast<size_t>(line)].code.data());
            continue;
        }
        if (*q == TokFor) {
            depth++;
            q++;
            continue;
        }
        if (*q != TokNext) {
            q = skip_token(q);
            continue;
        }
        q++;
        if (*q != TokNumVar) {
            if (depth == 0) {
                break;
            }
            depth--;
            continue;
        }
        bool found = false;
        while (*q == TokNumVar) {
            const uint16_t index = static_cast<uint16_t>(q[1] | (q[2] << 8));
            q += 3;
            if (depth == 0) {
                found = index == var;
                if (found) {
                    break;
                }
            } else {
                depth--;
            }
            if (*q != ',') {
                break;
            }
            q++;
        }
        if (found) {
            break;
        }
    }
    line_ = line;
    jumped_ = true;
    if (*q == ',') {
        // NEXT I,J: the loops after this one go on.
        p_ = q + 1;
        do_next();
        return;
    }
    p_ = q;
    jumped_ = false;
}

void Engine::do_next() {
    for (;;) {
        int var = -1;
        if (*p_ == TokNumVar) {
            p_++;
            var = read_index();
        }
        size_t i = stack_.size();
        bool found = false;
        while (i-- > 0 && stack_[i].is_for) {
            if (var < 0 || stack_[i].var == var) {
                found = true;
                break;
            }
        }
        if (!found) {
            throw Error{"NEXT WITHOUT FOR"};
        }
        stack_.resize(i + 1);
        const Frame& f = stack_.back();
        const double value = checked(numbers_[f.var] + f.step);
        numbers_[f.var] = value;
        if (f.step >= 0 ? value <= f.limit : value >= f.limit) {
            line_ = f.line;
            p_ = f.at;
            jumped_ = true;
            return;
        }
        stack_.pop_back();
        if (*p_ != ',') {
            return;
        }
        p_++;
    }
}

void Engine::do_return() {
    size_t i = stack_.size();
    while (i-- > 0) {
        if (!stack_[i].is_for) {
            line_ = stack_[i].line;
            p_ = stack_[i].at;
            stack_.resize(i);
            return;
        }
    }
    throw Error{"RETURN WITHOUT GOSUB"};
}

void Engine::do_on() {
    const int n = integer_expression(0, 255);
    const uint8_t how = *p_;
    if (how != TokGoto && how != TokGosub) {
        throw Error{"SYNTAX"};
    }
    p_++;
    double chosen = -1;
    for (int i = 1;; i++) {
        const double number = line_number();
        if (i == n) {
            chosen = number;
        }
        if (*p_ != ',') {
            break;
        }
        p_++;
    }
    if (chosen < 0) {
        return;
    }
    if (how == TokGosub) {
        push(Frame{false, 0, 0, 0, line_, p_});
    }
    jump_to_number(chosen);
}

void Engine::do_dim() {
    for (;;) {
        const uint8_t t = *p_;
        if (t != TokNumArray && t != TokStrArray) {
            throw Error{"SYNTAX"};
        }
        p_++;
        const int kind = t - TokNumArray;
        Array& a = arrays_[kind][read_index()];
        expect('(');
        std::vector<int> bounds;
        for (;;) {
            bounds.push_back(integer_expression(0, 32767));
            if (*p_ != ',') {
                break;
            }
            p_++;
        }
        expect(')');
        if (a.dimensioned) {
            throw Error{"REDIM'D ARRAY"};
        }
        dimension(a, kind, bounds);
        if (*p_ != ',') {
            return;
        }
        p_++;
    }
}

void Engine::dimension(Array& a, int kind, const std::vector<int>& bounds) {
    if (bounds.size() > MaxDimensions) {
        throw Error{"SUBSCRIPT OUT OF RANGE"};
    }
    size_t size = 1;
    for (const int b : bounds) {
        size *= static_cast<size_t>(b) + 1;
        if (size > MaxElements) {
            throw Error{"OUT OF MEMORY"};
        }
    }
    if (elements_ + size > MaxElements) {
        throw Error{"OUT OF MEMORY"};
    }
    elements_ += size;
    a.dimensioned = true;
    a.bounds = bounds;
    if (kind == 0) {
        a.numbers.assign(size, 0.0);
    } else {
        a.texts.assign(size, std::string());
    }
}

void Engine::do_read() {
    for (;;) {
        const Target t = target();
        std::string item;
        bool quoted = false;
        if (!next_datum(item, quoted)) {
            throw Error{"OUT OF DATA"};
        }
        Value v;
        if (t.kind == 1) {
            v.is_string = true;
            v.text = item;
        } else {
            double number = 0;
            const size_t used = parse_number(item, number);
            if (quoted || (used < item.size()) || (used == 0 && !item.empty())) {
                throw Error{"SYNTAX", datum_line_};
            }
            v.number = checked(number);
        }
        assign(t, v);
        if (*p_ != ',') {
            return;
        }
        p_++;
    }
}

bool Engine::next_datum(std::string& item, bool& quoted) {
    while (data_at_ == nullptr) {
        if (static_cast<size_t>(data_line_) >= lines_.size()) {
            return false;
        }
        if (data_scan_ == nullptr) {
            data_scan_ = reinterpret_cast<const uint8_t*>(lines_[static_cast<size_t>(data_line_)].code.data());
        }
        if (*data_scan_ == TokEnd) {
            data_line_++;
            data_scan_ = nullptr;
        } else if (*data_scan_ == TokData) {
            data_at_ = data_scan_ + 2;  // past DATA and the raw text's mark
            data_scan_ = skip_token(data_scan_ + 1);
        } else {
            data_scan_ = skip_token(data_scan_);
        }
    }
    datum_line_ = data_line_;
    const uint8_t* q = data_at_;
    while (*q == ' ') {
        q++;
    }
    item.clear();
    quoted = *q == '"';
    if (quoted) {
        q++;
        while (*q != TokEnd && *q != '"') {
            item.push_back(static_cast<char>(*q++));
        }
        if (*q == '"') {
            q++;
        }
        while (*q != TokEnd && *q != ',') {
            q++;
        }
    } else {
        while (*q != TokEnd && *q != ',') {
            item.push_back(static_cast<char>(*q++));
        }
        while (!item.empty() && item.back() == ' ') {
            item.pop_back();
        }
    }
    data_at_ = *q == ',' ? q + 1 : nullptr;
    return true;
}

void Engine::do_def() {
    if (line_ < 0) {
        throw Error{"ILLEGAL DIRECT"};
    }
    expect(TokFn);
    const uint8_t name = *p_;
    if (name != TokNumVar && name != TokStrVar) {
        throw Error{"SYNTAX"};
    }
    p_++;
    Function& f = functions_[name - TokNumVar][read_index()];
    expect('(');
    const uint8_t param = *p_;
    if (param != TokNumVar && param != TokStrVar) {
        throw Error{"SYNTAX"};
    }
    p_++;
    f.param_kind = param - TokNumVar;
    f.param = read_index();
    expect(')');
    expect('=');
    f.defined = true;
    f.line = line_;
    f.body = p_;
    while (!at_statement_end()) {
        p_ = skip_token(p_);
    }
}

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
    input_done_ = 0;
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

bool Engine::do_input_values(std::string_view line) {
    line_ = input_line_;
    p_ = input_vars_;
    size_t at = 0;
    bool first = true;
    for (size_t k = 0;; k++) {
        const Target t = target();
        if (k >= input_done_) {
            while (at < line.size() && line[at] == ' ') {
                at++;
            }
            if (at >= line.size() && !first) {
                input_done_ = k;
                print("?? ");
                return false;
            }
            first = false;
            Value v;
            if (t.kind == 1) {
                v.is_string = true;
                if (at < line.size() && line[at] == '"') {
                    const size_t end = line.find('"', at + 1);
                    const size_t stop = end == std::string_view::npos ? line.size() : end;
                    v.text = std::string(line.substr(at + 1, stop - at - 1));
                    at = end == std::string_view::npos ? line.size() : end + 1;
                    while (at < line.size() && line[at] == ' ') {
                        at++;
                    }
                } else {
                    const size_t end = std::min(line.find(',', at), line.size());
                    v.text = std::string(line.substr(at, end - at));
                    while (!v.text.empty() && v.text.back() == ' ') {
                        v.text.pop_back();
                    }
                    at = end;
                }
            } else {
                const size_t used = parse_number(line.substr(at), v.number);
                at += used;
                while (at < line.size() && line[at] == ' ') {
                    at++;
                }
                const bool empty_field = used == 0 && (at >= line.size() || line[at] == ',');
                if ((used == 0 && !empty_field) || (at < line.size() && line[at] != ',')) {
                    print("?REDO FROM START");
                    put(Return);
                    print(input_prompt_);
                    input_done_ = 0;
                    return false;
                }
                if (std::fabs(v.number) > Largest) {
                    throw Error{"OVERFLOW"};
                }
            }
            if (at < line.size() && line[at] == ',' && *p_ == ',') {
                at++;
            }
            assign(t, v);
        }
        if (*p_ != ',') {
            break;
        }
        p_++;
    }
    if (at < line.size()) {
        print("?EXTRA IGNORED");
        put(Return);
    }
    return true;
}

// --- Variables -----------------------------------------------------------

Engine::Target Engine::target() {
    const uint8_t t = *p_;
    if (t < TokNumVar || t > TokStrArray) {
        throw Error{"SYNTAX"};
    }
    p_++;
    const uint16_t index = read_index();
    Target target;
    target.kind = (t - TokNumVar) & 1;
    if (t == TokNumVar || t == TokNumArray) {
        const std::string& name = symbols_.names[t - TokNumVar][index];
        target.integer = name.back() == '%';
    }
    if (t == TokNumVar) {
        target.number = &numbers_[index];
    } else if (t == TokStrVar) {
        target.text = &texts_[index];
    } else {
        const size_t at = subscripted(target.kind, index);
        Array& a = arrays_[target.kind][index];
        if (target.kind == 0) {
            target.number = &a.numbers[at];
        } else {
            target.text = &a.texts[at];
        }
    }
    return target;
}

size_t Engine::subscripted(int kind, uint16_t index) {
    expect('(');
    int subscripts[MaxDimensions];
    size_t count = 0;
    for (;;) {
        const double x = number_expression();
        if (x < 0 || x >= 32768) {
            throw Error{x < 0 ? "ILLEGAL QUANTITY" : "SUBSCRIPT OUT OF RANGE"};
        }
        if (count == MaxDimensions) {
            throw Error{"SUBSCRIPT OUT OF RANGE"};
        }
        subscripts[count++] = static_cast<int>(x);
        if (*p_ != ',') {
            break;
        }
        p_++;
    }
    expect(')');
    Array& a = arrays_[kind][index];
    if (!a.dimensioned) {
        dimension(a, kind, std::vector<int>(count, 10));
    }
    if (count != a.bounds.size()) {
        throw Error{"SUBSCRIPT OUT OF RANGE"};
    }
    size_t at = 0;
    for (size_t i = 0; i < count; i++) {
        if (subscripts[i] > a.bounds[i]) {
            throw Error{"SUBSCRIPT OUT OF RANGE"};
        }
        at = at * (static_cast<size_t>(a.bounds[i]) + 1) + static_cast<size_t>(subscripts[i]);
    }
    return at;
}

void Engine::assign(const Target& t, Value& v) {
    if (v.is_string != (t.kind == 1)) {
        throw Error{"TYPE MISMATCH"};
    }
    if (t.kind == 1) {
        t.text->swap(v.text);
    } else if (t.integer) {
        const double whole = std::floor(v.number);
        if (whole < -32768 || whole > 32767) {
            throw Error{"OVERFLOW"};
        }
        *t.number = whole;
    } else {
        *t.number = v.number;
    }
}

// --- Expressions ---------------------------------------------------------

double Engine::checked(double x) {
    if (!std::isfinite(x) || std::fabs(x) > Largest) {
        throw Error{"OVERFLOW"};
    }
    return x;
}

int Engine::to_int16(double x) {
    x = std::floor(x);
    if (x < -32768 || x > 32767) {
        throw Error{"ILLEGAL QUANTITY"};
    }
    return static_cast<int>(x);
}

double Engine::number_expression() {
    Value v;
    expression(v);
    if (v.is_string) {
        throw Error{"TYPE MISMATCH"};
    }
    return v.number;
}

int Engine::integer_expression(int low, int high) {
    const double x = std::floor(number_expression());
    if (x < low || x > high) {
        throw Error{"ILLEGAL QUANTITY"};
    }
    return static_cast<int>(x);
}

void Engine::expression(Value& v) {
    if (++nesting_ > MaxNesting) {
        throw Error{"OUT OF MEMORY"};
    }
    or_expr(v);
    nesting_--;
}

void Engine::or_expr(Value& v) {
    and_expr(v);
    while (*p_ == TokOr) {
        p_++;
        Value r;
        and_expr(r);
        if (v.is_string || r.is_string) {
            throw Error{"TYPE MISMATCH"};
        }
        v.number = to_int16(v.number) | to_int16(r.number);
    }
}

void Engine::and_expr(Value& v) {
    not_expr(v);
    while (*p_ == TokAnd) {
        p_++;
        Value r;
        not_expr(r);
        if (v.is_string || r.is_string) {
            throw Error{"TYPE MISMATCH"};
        }
        v.number = to_int16(v.number) & to_int16(r.number);
    }
}

void Engine::not_expr(Value& v) {
    if (*p_ == TokNot) {
        p_++;
        not_expr(v);
        if (v.is_string) {
            throw Error{"TYPE MISMATCH"};
        }
        v.number = ~to_int16(v.number);
        return;
    }
    relation(v);
}

void Engine::relation(Value& v) {
    sum(v);
    for (;;) {
        int op = 0;  // bits: 1 less, 2 equal, 4 greater
        const uint8_t t = *p_;
        if (t == '=') {
            op = 2;
        } else if (t == '<') {
            op = 1;
        } else if (t == '>') {
            op = 4;
        } else if (t == TokLessEqual) {
            op = 3;
        } else if (t == TokGreaterEqual) {
            op = 6;
        } else if (t == TokNotEqual) {
            op = 5;
        } else {
            return;
        }
        p_++;
        // "< =", "> =" and "< >" typed with a space between.
        if ((op == 1 || op == 4) && (*p_ == '=' || (op == 1 && *p_ == '>'))) {
            op |= *p_ == '=' ? 2 : 4;
            p_++;
        }
        Value r;
        sum(r);
        if (v.is_string != r.is_string) {
            throw Error{"TYPE MISMATCH"};
        }
        int c;
        if (v.is_string) {
            const int k = v.text.compare(r.text);
            c = k < 0 ? 1 : (k == 0 ? 2 : 4);
        } else {
            c = v.number < r.number ? 1 : (v.number == r.number ? 2 : 4);
        }
        v.is_string = false;
        v.text.clear();
        v.number = (op & c) != 0 ? -1 : 0;
    }
}

void Engine::sum(Value& v) {
    product(v);
    for (;;) {
        const uint8_t t = *p_;
        if (t != '+' && t != '-') {
            return;
        }
        p_++;
        Value r;
        product(r);
        if (v.is_string != r.is_string || (v.is_string && t == '-')) {
            throw Error{"TYPE MISMATCH"};
        }
        if (v.is_string) {
            if (v.text.size() + r.text.size() > MaxString) {
                throw Error{"STRING TOO LONG"};
            }
            v.text += r.text;
        } else {
            v.number = checked(t == '+' ? v.number + r.number : v.number - r.number);
        }
    }
}

void Engine::product(Value& v) {
    unary(v);
    for (;;) {
        const uint8_t t = *p_;
        if (t != '*' && t != '/') {
            return;
        }
        p_++;
        Value r;
        unary(r);
        if (v.is_string || r.is_string) {
            throw Error{"TYPE MISMATCH"};
        }
        if (t == '/') {
            if (r.number == 0) {
                throw Error{"DIVISION BY ZERO"};
            }
            v.number = checked(v.number / r.number);
        } else {
            v.number = checked(v.number * r.number);
        }
    }
}

void Engine::unary(Value& v) {
    if (*p_ == '-' || *p_ == '+') {
        const bool negate = *p_ == '-';
        p_++;
        if (++nesting_ > MaxNesting) {
            throw Error{"OUT OF MEMORY"};
        }
        unary(v);
        nesting_--;
        if (v.is_string) {
            throw Error{"TYPE MISMATCH"};
        }
        if (negate) {
            v.number = -v.number;
        }
        return;
    }
    power(v);
}

void Engine::power(Value& v) {
    atom(v);
    while (*p_ == '^') {
        p_++;
        Value r;
        if (*p_ == '-' || *p_ == '+') {
            unary(r);
        } else {
            atom(r);
        }
        if (v.is_string || r.is_string) {
            throw Error{"TYPE MISMATCH"};
        }
        if (v.number == 0 && r.number < 0) {
            throw Error{"DIVISION BY ZERO"};
        }
        if (v.number < 0 && r.number != std::floor(r.number)) {
            throw Error{"ILLEGAL QUANTITY"};
        }
        v.number = checked(std::pow(v.number, r.number));
    }
}

void Engine::atom(Value& v) {
    const uint8_t t = *p_;
    switch (t) {
        case TokNumber:
            v.is_string = false;
            memcpy(&v.number, p_ + 1, sizeof v.number);
            p_ += 1 + sizeof v.number;
            checked(v.number);  // 1E99 typed in
            return;
        case TokString:
            v.is_string = true;
            v.text.assign(reinterpret_cast<const char*>(p_ + 2), p_[1]);
            p_ += 2 + p_[1];
            return;
        case TokNumVar:
            p_++;
            v.is_string = false;
            v.number = numbers_[read_index()];
            return;
        case TokStrVar:
            p_++;
            v.is_string = true;
            v.text = texts_[read_index()];
            return;
        case TokNumArray:
        case TokStrArray: {
            p_++;
            const int kind = t - TokNumArray;
            const uint16_t index = read_index();
            const size_t at = subscripted(kind, index);
            v.is_string = kind == 1;
            if (kind == 0) {
                v.number = arrays_[0][index].numbers[at];
            } else {
                v.text = arrays_[1][index].texts[at];
            }
            return;
        }
        case '(':
            p_++;
            expression(v);
            expect(')');
            return;
        case TokFn:
            p_++;
            call_fn(v);
            return;
        default:
            if (t >= TokSgn && t < TokLastKeyword) {
                p_++;
                function(t, v);
                return;
            }
            throw Error{"SYNTAX"};
    }
}

void Engine::call_fn(Value& v) {
    const uint8_t name = *p_;
    if (name != TokNumVar && name != TokStrVar) {
        throw Error{"SYNTAX"};
    }
    p_++;
    const int kind = name - TokNumVar;
    const Function f = functions_[kind][read_index()];
    expect('(');
    Value argument;
    expression(argument);
    expect(')');
    if (!f.defined) {
        throw Error{"UNDEF'D FUNCTION"};
    }
    if (argument.is_string != (f.param_kind == 1)) {
        throw Error{"TYPE MISMATCH"};
    }
    nesting_ += 4;  // a call costs more than a parenthesis
    if (nesting_ > MaxNesting) {
        throw Error{"OUT OF MEMORY"};
    }
    const uint8_t* const return_at = p_;
    const int return_line = line_;
    Value saved;
    if (f.param_kind == 0) {
        saved.number = numbers_[f.param];
        numbers_[f.param] = argument.number;
    } else {
        saved.text.swap(texts_[f.param]);
        texts_[f.param].swap(argument.text);
    }
    p_ = f.body;
    line_ = f.line;
    expression(v);
    const bool ended = at_statement_end();
    if (f.param_kind == 0) {
        numbers_[f.param] = saved.number;
    } else {
        texts_[f.param].swap(saved.text);
    }
    if (!ended) {
        throw Error{"SYNTAX"};
    }
    p_ = return_at;
    line_ = return_line;
    nesting_ -= 4;
    if (v.is_string != (kind == 1)) {
        throw Error{"TYPE MISMATCH"};
    }
}

void Engine::function(uint8_t token, Value& v) {
    if (token == TokRnd && *p_ != '(') {
        v.is_string = false;
        v.number = random();
        return;
    }
    expect('(');
    Value a;
    expression(a);
    Value b;
    Value c;
    bool has_c = false;
    if (token == TokLeft || token == TokRight || token == TokMid) {
        expect(',');
        expression(b);
        if (token == TokMid && *p_ == ',') {
            p_++;
            expression(c);
            has_c = true;
        }
        if (!a.is_string || b.is_string || c.is_string) {
            throw Error{"TYPE MISMATCH"};
        }
    }
    expect(')');
    const bool takes_string = token == TokLen || token == TokVal || token == TokAsc ||
                              token == TokLeft || token == TokRight || token == TokMid;
    if (a.is_string != takes_string) {
        throw Error{"TYPE MISMATCH"};
    }
    const double x = a.number;
    v.is_string = false;
    v.text.clear();
    switch (token) {
        case TokSgn:
            v.number = x > 0 ? 1 : (x < 0 ? -1 : 0);
            return;
        case TokInt:
            v.number = std::floor(x);
            return;
        case TokAbs:
            v.number = std::fabs(x);
            return;
        case TokSqr:
            if (x < 0) {
                throw Error{"ILLEGAL QUANTITY"};
            }
            v.number = std::sqrt(x);
            return;
        case TokRnd:
            if (x < 0) {
                seed(x);
            }
            v.number = x == 0 ? last_random_ : random();
            return;
        case TokLog:
            if (x <= 0) {
                throw Error{"ILLEGAL QUANTITY"};
            }
            v.number = std::log(x);
            return;
        case TokExp:
            v.number = checked(std::exp(x));
            return;
        case TokCos:
            v.number = std::cos(x);
            return;
        case TokSin:
            v.number = std::sin(x);
            return;
        case TokTan:
            v.number = checked(std::tan(x));
            return;
        case TokAtn:
            v.number = std::atan(x);
            return;
        case TokLen:
            v.number = static_cast<double>(a.text.size());
            return;
        case TokVal: {
            double number = 0;
            parse_number(a.text, number);
            v.number = checked(number);
            return;
        }
        case TokAsc:
            if (a.text.empty()) {
                throw Error{"ILLEGAL QUANTITY"};
            }
            v.number = static_cast<unsigned char>(a.text[0]);
            return;
        case TokStr:
            v.is_string = true;
            v.text = format_number(x);
            return;
        case TokChr:
            if (x < 0 || x > 255) {
                throw Error{"ILLEGAL QUANTITY"};
            }
            v.is_string = true;
            v.text.assign(1, static_cast<char>(static_cast<int>(x)));
            return;
        default:
            break;
    }
    // LEFT$, RIGHT$, MID$.
    const double n = std::floor(b.number);
    v.is_string = true;
    if (token == TokMid) {
        const double length = has_c ? std::floor(c.number) : 255;
        if (n < 1 || n > 255 || length < 0 || length > 255) {
            throw Error{"ILLEGAL QUANTITY"};
        }
        const size_t start = static_cast<size_t>(n) - 1;
        v.text = start < a.text.size() ? a.text.substr(start, static_cast<size_t>(length)) : std::string();
        return;
    }
    if (n < 0 || n > 255) {
        throw Error{"ILLEGAL QUANTITY"};
    }
    const size_t count = std::min(static_cast<size_t>(n), a.text.size());
    v.text = token == TokLeft ? a.text.substr(0, count) : a.text.substr(a.text.size() - count);
}

// --- RND -----------------------------------------------------------------

void Engine::seed(double value) {
    uint64_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    bits ^= bits >> 29;
    bits *= 0x9E3779B97F4A7C15ull;
    seed_ = static_cast<uint32_t>(bits >> 32) | 1u;
    last_random_ = 0;
}

double Engine::random() {
    // xorshift32: the same sequence after every RUN, unless reseeded.
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    last_random_ = static_cast<double>(seed_ >> 8) / 16777216.0;
    return last_random_;
}

}  // namespace gameboy::basic
