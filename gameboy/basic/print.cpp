// PRINT: items, zones, TAB and SPC. The output has no line width of its
// own: the screen wraps what is longer than its row.
#include "basic/engine.h"

#include "basic/constants.h"
#include "basic/number_format.h"

namespace gameboy::basic {

void Engine::do_print() {
    if (*p_ == TokUsing) {
        p_++;
        do_print_using();
        return;
    }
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
                // Columns count from 1; a column already passed is on the
                // next line.
                const size_t column = n > 0 ? static_cast<size_t>(n) - 1 : 0;
                if (column_ > column) {
                    put(KeyReturn);
                }
                while (column_ < column) {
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
                print(format_number(v.number, v.type));
                put(' ');
            }
            line_end = true;
        }
    }
    if (line_end) {
        put(KeyReturn);
    }
}

}  // namespace gameboy::basic
