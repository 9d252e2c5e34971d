// Expressions: operators by precedence, operands, user functions.
#include "basic/engine.h"

#include <cmath>
#include <cstring>

#include "basic/constants.h"

namespace gameboy::basic {

namespace {

// The type of a result: the wider of its operands'.
NumberType Wider(NumberType a, NumberType b) {
    // Compares the enumerators themselves, so NumberType has to list its values from narrowest to
    // widest.
    return a > b ? a : b;
}

}  // namespace

// A NaN has no sign to go by, so it is an error. Anything else is only warned about and replaced
// by the largest number of its type with y's sign, and the program goes on with that.
double Engine::overflowed(double y, NumberType type) {
    if (std::isnan(y)) {
        throw Error{"ILLEGAL QUANTITY"};
    }
    warn("Overflow");
    const double largest = type == NumberType::Double ? LargestDouble : LargestSingle;
    return y < 0 ? -largest : largest;
}

// Rounds before testing the range: 32767.4 is accepted as 32767, while 32767.5 becomes 32768 and
// throws.
int Engine::to_int16(double x) {
    x = round_half_away(x);
    if (x < -32768 || x > 32767) {
        throw Error{"OVERFLOW"};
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

// The limits apply to the rounded value: with 0 to 255, 255.4 passes as 255 and 255.5 is refused.
int Engine::integer_expression(int low, int high) {
    const double x = round_half_away(number_expression());
    if (x < low || x > high) {
        throw Error{"ILLEGAL QUANTITY"};
    }
    return static_cast<int>(x);
}

// Returns a double although the value is whole, so that the callers' quotients are floating-point
// and keep a fraction for them to drop.
double Engine::whole_operand(const Value& v) {
    if (v.is_string) {
        throw Error{"TYPE MISMATCH"};
    }
    return to_int16(v.number);
}

// v is both the left operand and the result. The work is done in double precision and the type is
// settled afterwards; an error thrown here leaves v as it was.
void Engine::arithmetic(Value& v, uint8_t op, const Value& r) {
    if (v.is_string || r.is_string) {
        throw Error{"TYPE MISMATCH"};
    }
    NumberType type = Wider(v.type, r.type);
    const double a = v.number;
    const double b = r.number;
    double x = 0;
    switch (op) {
        case '+':
            x = a + b;
            break;
        case '-':
            x = a - b;
            break;
        case '*':
            x = a * b;
            break;
        case '/':
            // A quotient is at least Single even for two integers, so 1 / 2 keeps its .5.
            type = Wider(type, NumberType::Single);
            if (b == 0) {
                // "Division by zero", and on with the largest number.
                warn("Division by zero");
                x = (a < 0 ? -1 : 1) * (type == NumberType::Double ? LargestDouble : LargestSingle);
            } else {
                x = a / b;
            }
            break;
        default:  // '^'
            type = Wider(type, NumberType::Single);
            // Zero to a negative power is a division by zero, and is answered like one, with the
            // positive limit.
            if (a == 0 && b < 0) {
                warn("Division by zero");
                x = type == NumberType::Double ? LargestDouble : LargestSingle;
            } else if (a < 0 && b != std::floor(b)) {
                // A negative base has a real power only for a whole exponent; std::pow would give
                // NaN here.
                throw Error{"ILLEGAL QUANTITY"};
            } else {
                x = std::pow(a, b);
            }
            break;
    }
    // The double x cannot wrap, so the true result is still there to test: 200 * 200 gives 40000,
    // which is kept as a Single.
    if (type == NumberType::Integer && (x < -32768 || x > 32767)) {
        type = NumberType::Single;  // an integer result too large for one
    }
    v.type = type;
    v.number = type == NumberType::Integer ? x : checked(x, type);
}

// Entry to the precedence chain, at its loosest operator. Parentheses, function arguments and FN
// bodies all come back through here, so the nesting_ limit bounds the recursion on the C++ stack.
void Engine::expression(Value& v) {
    if (++nesting_ > MaxNesting) {
        throw Error{"OUT OF MEMORY"};
    }
    or_expr(v);
    nesting_--;
}

void Engine::or_expr(Value& v) {
    // The left operand builds up in v, so equal operators group from the left. Both sides are
    // evaluated in full, with no short cut when the left one already decides. The operation is
    // bitwise: 5 OR 2 is 7.
    and_expr(v);
    while (*p_ == TokOr) {
        p_++;
        Value r;
        and_expr(r);
        if (v.is_string || r.is_string) {
            throw Error{"TYPE MISMATCH"};
        }
        v.number = to_int16(v.number) | to_int16(r.number);
        v.type = NumberType::Integer;
    }
}

void Engine::and_expr(Value& v) {
    // Operands come from not_expr, so AND binds tighter than OR: 1 OR 2 AND 4 is 1 OR 0, which is
    // 1.
    not_expr(v);
    while (*p_ == TokAnd) {
        p_++;
        Value r;
        not_expr(r);
        if (v.is_string || r.is_string) {
            throw Error{"TYPE MISMATCH"};
        }
        v.number = to_int16(v.number) & to_int16(r.number);
        v.type = NumberType::Integer;
    }
}

void Engine::not_expr(Value& v) {
    if (*p_ == TokNot) {
        p_++;
        // Calls itself to accept NOT NOT A. Otherwise the operand is a whole comparison, so NOT A
        // = B means NOT (A = B).
        not_expr(v);
        if (v.is_string) {
            throw Error{"TYPE MISMATCH"};
        }
        // All bits are flipped, so NOT 0 is -1 but NOT 5 is -6, which still counts as non-zero.
        v.number = ~to_int16(v.number);
        v.type = NumberType::Integer;
        return;
    }
    relation(v);
}

// Comparisons chain from the left on the numeric result: 3 > 2 > 1 first gives -1, then -1 > 1
// gives 0.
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
            // Adds the second character's bit: < then = makes 1 + 2 = 3, < then > makes 1 + 4 = 5.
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
            // Strings compare byte by byte, and one that is the beginning of the other is the
            // lesser: "AB" < "ABC".
            const int k = v.text.compare(r.text);
            c = k < 0 ? 1 : (k == 0 ? 2 : 4);
        } else {
            c = v.number < r.number ? 1 : (v.number == r.number ? 2 : 4);
        }
        // The result is a number even when strings were compared; v must say so before the loop
        // looks for another operator.
        v.is_string = false;
        v.text.clear();
        // c has just one bit set, the relation that holds, and op has the bits that are accepted.
        // For 2 <= 3, op is 3 and c is 1, so the result is -1. True has all bits set so that the
        // bitwise NOT turns it into 0.
        v.number = (op & c) != 0 ? -1 : 0;
        v.type = NumberType::Integer;
    }
}

void Engine::sum(Value& v) {
    modulo(v);
    for (;;) {
        const uint8_t t = *p_;
        if (t != '+' && t != '-') {
            return;
        }
        p_++;
        Value r;
        modulo(r);
        // + joins two strings, but - has no meaning for them, and a string never mixes with a
        // number.
        if (v.is_string != r.is_string || (v.is_string && t == '-')) {
            throw Error{"TYPE MISMATCH"};
        }
        if (v.is_string) {
            // Tested before joining, so v does not grow beyond MaxString.
            if (v.text.size() + r.text.size() > MaxString) {
                throw Error{"STRING TOO LONG"};
            }
            v.text += r.text;
        } else {
            arithmetic(v, t, r);
        }
    }
}

// A division by zero says so and goes on with the largest number of the
// dividend's sign; false when b is no zero.
bool Engine::divided_by_zero(Value& v, double a, double b) {
    if (b != 0) {
        return false;
    }
    warn("Division by zero");
    v.number = a < 0 ? -LargestSingle : LargestSingle;
    v.type = NumberType::Single;
    return true;
}

// MOD and \ take whole numbers (rounded) from -32768 to 32767; \ drops
// the fraction of the quotient, MOD is what remains, with the dividend's
// sign.
void Engine::modulo(Value& v) {
    integer_division(v);
    while (*p_ == TokMod) {
        p_++;
        Value r;
        integer_division(r);
        // Rounding comes before dividing: 7.6 MOD 3 is 8 MOD 3, which is 2.
        const double a = whole_operand(v);
        const double b = whole_operand(r);
        if (divided_by_zero(v, a, b)) {
            continue;
        }
        v.number = std::fmod(a, b);
        v.type = NumberType::Integer;
    }
}

void Engine::integer_division(Value& v) {
    product(v);
    while (*p_ == '\\') {
        p_++;
        Value r;
        product(r);
        const double a = whole_operand(v);
        const double b = whole_operand(r);
        if (divided_by_zero(v, a, b)) {
            continue;
        }
        v.number = std::trunc(a / b);
        v.type = v.number > 32767 ? NumberType::Single : NumberType::Integer;  // -32768 \ -1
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
        arithmetic(v, t, r);
    }
}

// A sign binds tighter than * but looser than ^, because the operand ends in power(): -2^2 is -4.
// A run of signs recurses without passing through expression(), so it is counted in nesting_ here.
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
            // Only -(-32768) gets here: 32768 is no longer an integer.
            if (v.type == NumberType::Integer && v.number > 32767) {
                v.type = NumberType::Single;
            }
        }
        return;
    }
    power(v);
}

// Powers group from the left: 2^3^2 is 8^2, which is 64.
void Engine::power(Value& v) {
    atom(v);
    while (*p_ == '^') {
        p_++;
        Value r;
        // A signed exponent goes through unary(), which also takes any ^ after it: 2^-1^2 is
        // 2^-(1^2), which is .5.
        if (*p_ == '-' || *p_ == '+') {
            unary(r);
        } else {
            atom(r);
        }
        arithmetic(v, '^', r);
    }
}

// Reads one operand into v and leaves p_ just past it. The tag byte at p_ tells what follows.
void Engine::atom(Value& v) {
    const uint8_t t = *p_;
    switch (t) {
        case TokNumber:
        case TokInteger:
        case TokDouble:
            v.is_string = false;
            v.type = t == TokNumber ? NumberType::Single : (t == TokInteger ? NumberType::Integer : NumberType::Double);
            // The number's raw bytes follow the tag at any address, so they are copied out and not
            // read through a double pointer.
            memcpy(&v.number, p_ + 1, sizeof v.number);
            p_ += 1 + sizeof v.number;
            v.number = checked(v.number, v.type == NumberType::Double ? NumberType::Double : NumberType::Single);  // 1E99 typed in
            return;
        case TokString:
            v.is_string = true;
            // The byte after the tag is the length, and the characters start at p_ + 2 with no
            // terminator.
            v.text.assign(reinterpret_cast<const char*>(p_ + 2), p_[1]);
            p_ += 2 + p_[1];
            return;
        case TokNumVar: {
            p_++;
            v.is_string = false;
            const uint16_t index = read_index();
            v.number = numbers_[index];
            v.type = number_types_[index];
            return;
        }
        case TokStrVar:
            p_++;
            v.is_string = true;
            v.text = texts_[read_index()];
            return;
        case TokNumArray:
        case TokStrArray: {
            p_++;
            // Relies on TokStrArray coming directly after TokNumArray: kind is 0 for numbers and 1
            // for strings, and also selects the half of arrays_.
            const int kind = t - TokNumArray;
            const uint16_t index = read_index();
            const size_t at = subscripted(kind, index);
            v.is_string = kind == 1;
            if (kind == 0) {
                v.number = arrays_[0][index].numbers[at];
                v.type = array_types_[index];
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
            // The function tokens must stay one unbroken range. function() expects p_ already past
            // the token.
            if (t >= TokSgn && t <= TokLastFunction) {
                p_++;
                function(t, v);
                return;
            }
            throw Error{"SYNTAX"};
    }
}

// The parameter is an ordinary variable: its value is put aside, the argument takes its place, and
// the body is evaluated where it stands in the program by moving p_ there. Afterwards the
// variable, p_ and line_ are put back.
void Engine::call_fn(Value& v) {
    const uint8_t name = *p_;
    if (name != TokNumVar && name != TokStrVar) {
        throw Error{"SYNTAX"};
    }
    p_++;
    const int kind = name - TokNumVar;
    const uint16_t function_index = read_index();
    const Function f = functions_[kind][function_index];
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
    // With the one that expression() adds for the body, each level of calls costs five, so a
    // function that calls itself ends in OUT OF MEMORY.
    nesting_ += 4;  // a call costs more than a parenthesis
    if (nesting_ > MaxNesting) {
        throw Error{"OUT OF MEMORY"};
    }
    const uint8_t* const return_at = p_;
    const int return_line = line_;
    Value saved;
    if (f.param_kind == 0) {
        saved.number = numbers_[f.param];
        // The argument takes the parameter's own type, so an integer parameter receives 2.5 as 3.
        numbers_[f.param] = to_type(argument.number, number_types_[f.param]);
    } else {
        saved.text.swap(texts_[f.param]);
        texts_[f.param].swap(argument.text);
    }
    p_ = f.body;
    line_ = f.line;
    const auto restore = [&] {
        if (f.param_kind == 0) {
            numbers_[f.param] = saved.number;
        } else {
            texts_[f.param].swap(saved.text);
        }
    };
    try {
        // Calls may nest into work that grows without end: the host may
        // have to stop it here.
        if (poll_ && poll_() == Poll::Stop) {
            throw Abandoned{};
        }
        expression(v);
    } catch (const Abandoned&) {
        // Stopping puts the variable back at each level of nested calls as the exception passes
        // through.
        restore();
        throw;
    }
    // Has to be asked while p_ is still in the body; anything left over after its expression is a
    // syntax error.
    const bool ended = at_statement_end();
    restore();
    if (!ended) {
        throw Error{"SYNTAX"};
    }
    p_ = return_at;
    line_ = return_line;
    nesting_ -= 4;
    if (v.is_string != (kind == 1)) {
        throw Error{"TYPE MISMATCH"};
    }
    if (kind == 0) {
        // A numeric result is converted to the type belonging to the function's name, looked up by
        // the same index as a variable's.
        v.type = number_types_[function_index];
        v.number = to_type(v.number, v.type);
    }
}

}  // namespace gameboy::basic
