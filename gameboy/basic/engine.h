// The BASIC that runs the program: a Microsoft-style interpreter working
// on tokenised lines, resumable between any two statements, so that its
// host can run it in slices and feed it INPUT lines as they are typed.
//
// Its limits end in an error message, never in a crash or a hang: strings
// hold 255 characters, the FOR/GOSUB stack 256 entries, arrays 1M elements
// in all, expressions and user functions nest 100 deep.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "basic/number_format.h"
#include "basic/tokens.h"
#include "gameboy/output_sink.h"

namespace gameboy::basic {

using Listing = std::map<uint16_t, std::string>;  // line number -> text after it

class Engine {
public:
    enum class State { Ready, Running, Input };

    static constexpr size_t MaxString = 255;
    static constexpr size_t MaxStack = 256;
    static constexpr size_t MaxElements = size_t{1} << 20;
    static constexpr int MaxNesting = 100;
    static constexpr size_t MaxDimensions = 8;

    explicit Engine(OutputSink& output);

    // The program's text changed: it is tokenised anew, and its variables
    // cleared, before it next runs.
    void program_changed() { stale_ = true; }

    // Starts the program from its first line (or from `line`).
    void run(const Listing& program);
    // Starts a statement typed without a line number.
    void direct(std::string_view text, const Listing& program);

    // Runs at most `statements` statements; stops early when `room` bytes
    // have been printed or the state changes.
    void step(uint64_t statements, size_t room = std::numeric_limits<size_t>::max());

    // How the host takes the engine back while it computes: asked before
    // every statement and at every user function's call. Yield ends a step
    // before the next statement; Stop also abandons the statement in
    // progress, which runs again from its beginning if the engine is
    // stepped on (what it printed before is printed again): the host asks
    // for it only when it is going away or breaks the program off.
    enum class Poll { Go, Yield, Stop };
    void set_poll(std::function<Poll()> poll) { poll_ = std::move(poll); }

    // The line typed at INPUT (state Input).
    void input_line(std::string_view line);

    // The break key: "BREAK IN <line>" and back to Ready.
    void interrupt();

    State state() const { return state_; }
    uint64_t statements() const { return statements_; }  // executed since power-on

    // Output column since the last line end; the host's echo counts too.
    void note_output(uint8_t byte);

private:
    struct Line {
        uint16_t number;
        std::string code;
    };
    struct Value {
        bool is_string = false;
        double number = 0;
        NumberType type = NumberType::Single;
        std::string text;
    };
    struct Array {
        bool dimensioned = false;
        std::vector<int> bounds;  // highest index of each dimension
        std::vector<double> numbers;
        std::vector<std::string> texts;
    };
    struct Frame {
        bool is_for;
        uint16_t var;
        double limit;
        double step;
        int line;            // where the loop body or the return goes on
        const uint8_t* at;
    };
    struct Function {
        bool defined = false;
        int param_kind = 0;
        uint16_t param = 0;
        int line = 0;
        const uint8_t* body = nullptr;
    };
    struct Error {
        const char* message;
        int line = -2;  // the line to report; -2 for the current one
    };
    struct Abandoned {};  // thrown when the host asks for a Stop inside a statement

    void prepare(const Listing& program);
    void clear_variables();
    void start_at(int line);
    void finish(const char* message, bool with_line);
    // A message the program goes on after ("Division by zero", "Overflow").
    void warn(const char* message);
    void put(uint8_t byte);
    void print(std::string_view text);
    void new_line_if_needed();

    void statement();
    void end_of_statement();
    void next_line();
    void jump_to_number(double number);
    double line_number();
    int find_line(double number, bool must_exist);
    void do_print();
    void do_print_using();
    void do_input_start();
    bool do_input_values(std::string_view line);
    void do_randomize();
    void redo_input();
    void do_if();
    void do_for();
    void do_next();
    void skip_loop(uint16_t var);
    void do_return();
    void do_on();
    void do_dim();
    void do_read();
    void do_def();
    void do_let();
    void push(const Frame& frame);

    // Expressions.
    void expression(Value& v);
    void or_expr(Value& v);
    void and_expr(Value& v);
    void not_expr(Value& v);
    void relation(Value& v);
    void sum(Value& v);
    void modulo(Value& v);
    bool divided_by_zero(Value& v, double a, double b);
    void integer_division(Value& v);
    void product(Value& v);
    void unary(Value& v);
    void power(Value& v);
    void atom(Value& v);
    void function(uint8_t token, Value& v);
    void call_fn(Value& v);
    double number_expression();
    int integer_expression(int low, int high);
    // x in the type (single unless double); beyond the largest number,
    // "Overflow" and the largest number.
    double checked(double x, NumberType type = NumberType::Single) {
        const double y = type == NumberType::Double ? x : to_single(x);
        return y > -Beyond && y < Beyond ? y : overflowed(y, type);
    }
    double overflowed(double y, NumberType type);
    static constexpr double Beyond = 170141183460469231731687303715884105728.0;  // 2^127: no number reaches it
    void arithmetic(Value& v, uint8_t op, const Value& r);
    double whole_operand(const Value& v);
    int to_int16(double x);
    NumberType variable_type(uint16_t index) const { return number_types_[index]; }
    void note_types();

    // Variables.
    struct Target {
        int kind;           // 0 number, 1 string
        double* number = nullptr;
        std::string* text = nullptr;
        NumberType type = NumberType::Single;  // from the name's last character
    };
    Target target();
    size_t subscripted(int kind, uint16_t index);
    void dimension(Array& a, int kind, const std::vector<int>& bounds);
    void assign(const Target& t, Value& v);
    void expect(uint8_t byte) {
        if (*p_ != byte) {
            throw Error{"SYNTAX"};
        }
        p_++;
    }
    bool at_statement_end() const { return *p_ == TokEnd || *p_ == ':' || *p_ == TokElse; }
    uint16_t read_index() {
        const uint16_t index = static_cast<uint16_t>(p_[0] | (p_[1] << 8));
        p_ += 2;
        return index;
    }

    // DATA.
    bool next_datum(std::string& item, bool& quoted);

    OutputSink& output_;
    State state_ = State::Ready;
    bool stale_ = true;
    Symbols symbols_;
    std::vector<Line> lines_;
    std::vector<int32_t> line_of_number_;  // line number -> index in lines_, -1
    std::string direct_code_;
    int line_ = -1;  // index in lines_, -1 for the direct line
    const uint8_t* p_ = nullptr;
    bool jumped_ = false;  // the statement moved p_ on itself

    std::vector<double> numbers_;
    std::vector<NumberType> number_types_;  // of each number variable
    std::vector<NumberType> array_types_;   // of each number array
    std::vector<std::string> texts_;
    std::vector<Array> arrays_[2];
    std::vector<Function> functions_[2];
    size_t elements_ = 0;
    std::vector<Frame> stack_;
    int nesting_ = 0;

    int data_line_ = 0;                   // the line READ looks in for DATA
    const uint8_t* data_scan_ = nullptr;  // where in it, null for its start
    const uint8_t* data_at_ = nullptr;    // the next item of a DATA statement, or null
    int datum_line_ = 0;                  // the line of the item last read

    // RND: a 24-bit linear congruence.
    uint32_t random_ = 0;
    void reseed(const Value& value);     // RANDOMIZE
    void restart_random(double value);  // RND of a negative number
    double random();

    // INPUT in progress.
    int input_line_ = 0;
    const uint8_t* input_vars_ = nullptr;       // the first variable
    std::string input_prompt_;
    bool input_seed_ = false;                   // RANDOMIZE asks for the seed

    std::function<Poll()> poll_;

    size_t column_ = 0;
    size_t printed_ = 0;
    uint64_t statements_ = 0;
};

}  // namespace gameboy::basic
