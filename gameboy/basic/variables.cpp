// Variables and arrays: assignment targets, subscripts, DIM.
#include "basic/engine.h"

#include <cmath>

#include "basic/constants.h"

namespace gameboy::basic {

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
        target.type = t == TokNumVar ? number_types_[index] : array_types_[index];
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
        const double x = round_half_away(number_expression());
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
    } else if (t.type == NumberType::Integer) {
        const double whole = round_half_away(v.number);
        if (whole < -32768 || whole > 32767) {
            throw Error{"OVERFLOW"};
        }
        *t.number = whole;
    } else {
        *t.number = checked(v.number, t.type);
    }
}

}  // namespace gameboy::basic
