// READ and the DATA items it takes.
#include "basic/engine.h"

#include "basic/constants.h"
#include "basic/number_format.h"

namespace gameboy::basic {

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
            v.number = number;
            v.type = NumberType::Double;  // as read: assign() rounds it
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

}  // namespace gameboy::basic
