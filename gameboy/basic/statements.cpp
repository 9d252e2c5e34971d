// The statements that steer the program: going from line to line and
// jumping, the dispatcher, LET, IF, FOR and NEXT, GOSUB and RETURN, ON,
// DEF FN.
#include "basic/engine.h"

#include <cmath>
#include <cstring>

#include "basic/constants.h"

namespace gameboy::basic {

// --- Lines and jumps -----------------------------------------------------

void Engine::next_line() {
    // Set on both ways out, so that statement() does not look for a colon or line end at the new
    // p_.
    jumped_ = true;
    // A negative line_ stands for a direct line, which has no line after it; that case and running
    // past the last line both end the run.
    if (line_ < 0 || static_cast<size_t>(++line_) >= lines_.size()) {
        finish(nullptr, false);
        return;
    }
    p_ = reinterpret_cast<const uint8_t*>(lines_[static_cast<size_t>(line_)].code.data());
}

int Engine::find_line(double number, bool must_exist) {
    // The number becomes an index into line_of_number_, so it must be whole and in range first:
    // 10.5 is refused here, not rounded.
    if (number < 0 || number > HighestLineNumber || number != std::floor(number)) {
        throw Error{"UNDEF'D STATEMENT"};
    }
    const int32_t index = line_of_number_[static_cast<size_t>(number)];
    // A negative entry marks a number that has no line; without must_exist it is handed back for
    // the caller to test.
    if (index < 0 && must_exist) {
        throw Error{"UNDEF'D STATEMENT"};
    }
    return index;
}

void Engine::jump_to_number(double number) {
    // When the line is missing, find_line() throws before line_, p_ or jumped_ change.
    line_ = find_line(number, true);
    p_ = reinterpret_cast<const uint8_t*>(lines_[static_cast<size_t>(line_)].code.data());
    jumped_ = true;
}

double Engine::line_number() {
    // Only a constant will do: GOTO A is a syntax error, as the target is never evaluated.
    if (*p_ != TokNumber && *p_ != TokInteger && *p_ != TokDouble) {
        throw Error{"SYNTAX"};
    }
    double value;
    // Copied bytewise because the eight bytes follow a one-byte token and so may lie unaligned in
    // the code.
    memcpy(&value, p_ + 1, sizeof value);
    p_ += 1 + sizeof value;
    return value;
}

void Engine::end_of_statement() {
    if (*p_ == ':') {
        p_++;
    } else if (*p_ == TokEnd || *p_ == TokElse) {
        // An ELSE met here follows a THEN branch that has just run, so the rest of the line is the
        // branch not taken and is passed over.
        next_line();
    } else {
        throw Error{"SYNTAX"};
    }
}

// --- Statements ----------------------------------------------------------

void Engine::statement() {
    // Counted: every statement but the empty ones and the ends of lines.
    statements_ += *p_ != TokEnd && *p_ != ':' ? 1 : 0;
    nesting_ = 0;
    // Handlers set this when p_ already stands where the next statement() call must begin.
    jumped_ = false;
    const uint8_t token = *p_;
    // Keywords are stepped over here; a variable that opens an assignment stays in place for
    // do_let() to read as its target.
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
            // Read first, so that p_ is past the number when the frame saves it; the jump then
            // overwrites line_ and p_.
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
            // The text after DATA is one TokRaw token, so a single skip reaches the colon or the
            // end of the line.
            p_ = skip_token(p_);
            break;
        case TokRestore:
            // data_line_ is an index into lines_, not a line number: plain RESTORE goes back to
            // the first line.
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
            do_randomize();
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
                random_ = FirstRandom;
                start_at(0);
            } else {
                // Looked up before anything is cleared, so RUN with an unknown line number leaves
                // the variables as they were.
                const int line = find_line(line_number(), true);
                clear_variables();
                random_ = FirstRandom;
                start_at(line);
            }
            return;
        default:
            throw Error{"SYNTAX"};
    }
    // After a jump p_ is not behind this statement any more, and a statement that left the Running
    // state is not checked here either.
    if (!jumped_ && state_ == State::Running) {
        end_of_statement();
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
    // A string counts as true when it is not empty, a number when it is not 0.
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
    // What follows THEN or ELSE is a statement start with no colon before it, so the separator
    // check in statement() must be left out.
    jumped_ = true;
    if (!truth) {
        // On at the ELSE of this IF: an IF between has the next ELSE.
        int depth = 0;
        // In IF A THEN IF B THEN 10 ELSE 20 ELSE 30 with A false, the inner IF raises depth to 1,
        // the first ELSE lowers it to 0 and the second one stops the scan. Going by whole tokens
        // keeps bytes inside strings and numbers from passing for ELSE.
        while (*p_ != TokEnd && (*p_ != TokElse || depth > 0)) {
            depth += *p_ == TokIf ? 1 : (*p_ == TokElse ? -1 : 0);
            p_ = skip_token(p_);
        }
        if (*p_ == TokEnd) {
            next_line();
            return;
        }
        p_++;
        // The GOTO belonged to the true branch; after ELSE a statement may stand as well as a line
        // number.
        go_to = false;
    }
    if (*p_ == TokNumber || *p_ == TokInteger || *p_ == TokDouble || go_to) {
        jump_to_number(line_number());
    }
    // Otherwise the statement after THEN (or ELSE) is the next one.
}

void Engine::push(const Frame& frame) {
    // FOR and GOSUB frames share this one limit, so endless GOSUBs end in an error instead of
    // growing the stack without bound.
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
    double limit = number_expression();
    double step = 1;
    if (*p_ == TokStep) {
        p_++;
        step = number_expression();
    }
    // The start, limit and step in the variable's own type.
    const NumberType type = variable_type(var);
    // Assigned before the loop is tested, so FOR I=5 TO 1 still leaves 5 in I.
    numbers_[var] = to_type(start, type);
    limit = to_type(limit, type);
    step = to_type(step, type);
    // A loop of the same variable still open (left by a GOTO) is dropped.
    for (size_t i = stack_.size(); i-- > 0;) {
        // The search ends at a GOSUB frame: a subroutine may use the same variable without
        // dropping its caller's loop.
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
    // Tested before the first pass: 5 TO 1 without STEP runs no time. A step of 0 counts as
    // upward.
    if (step >= 0 ? start > limit : start < limit) {
        skip_loop(var);
        return;
    }
    // The saved p_ stands at the end of the FOR statement, which is where do_next() sends each
    // further pass.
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
            // The NEXT may be on a later line; a direct line has none to go on to.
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
        // A NEXT without a name closes the innermost loop: ours at depth 0, otherwise one opened
        // during the scan.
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
    // Cleared so that statement() checks what follows the NEXT.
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
        // Looks from the innermost frame outwards and stops at a GOSUB, so a subroutine cannot
        // continue a loop of its caller.
        while (i-- > 0 && stack_[i].is_for) {
            if (var < 0 || stack_[i].var == var) {
                found = true;
                break;
            }
        }
        if (!found) {
            throw Error{"NEXT WITHOUT FOR"};
        }
        // Loops inside the one found, left without their own NEXT, are dropped.
        stack_.resize(i + 1);
        const Frame& f = stack_.back();
        const NumberType type = variable_type(f.var);
        const double sum = numbers_[f.var] + f.step;
        // Checked before the limit, so an integer loop up to 32767 in steps of 1 ends with this
        // error: its last sum is 32768.
        if (type == NumberType::Integer && (sum < -32768 || sum > 32767)) {
            throw Error{"OVERFLOW"};
        }
        const double value = type == NumberType::Integer ? sum : checked(sum, type);
        numbers_[f.var] = value;
        // The variable keeps the value that failed the test: after FOR I=1 TO 3 it is 4.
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
            // Drops the GOSUB frame and the loops opened since. jumped_ stays false, so
            // statement() checks what follows the GOSUB.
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
    // The whole list is read even after the choice is found, as p_ must end behind it for the
    // GOSUB frame. ON 2 GOTO 100,200,300 chooses 200.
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
    // With 0 or a number beyond the list nothing is chosen and the program goes on with the next
    // statement.
    if (chosen < 0) {
        return;
    }
    if (how == TokGosub) {
        push(Frame{false, 0, 0, 0, line_, p_});
    }
    jump_to_number(chosen);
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
    // The first index is 0 for a numeric and 1 for a string function. tokenise() gives a name
    // after FN a plain variable token even with a parenthesis behind it.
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
    // This points into the code of the line, so the definition is good only while that code stays
    // in place.
    f.body = p_;
    // The body is skipped by tokens, not evaluated, so an error in it does not show here.
    while (!at_statement_end()) {
        p_ = skip_token(p_);
    }
}

}  // namespace gameboy::basic
