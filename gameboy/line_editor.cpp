#include "line_editor.h"

#include "codes.h"

namespace gameboy {

void LineEditor::redraw_tail(OutputSink& echo, size_t blanks) {
    const size_t shown = line_.size() - cursor_ + blanks;
    for (size_t i = cursor_; i < line_.size(); i++) {
        echo.put(static_cast<uint8_t>(line_[i]));
    }
    for (size_t i = 0; i < blanks; i++) {
        echo.put(static_cast<uint8_t>(' '));
    }
    for (size_t i = 0; i < shown; i++) {
        echo.put(KeyBackspace);
    }
}

bool LineEditor::key(uint8_t code, OutputSink& echo) {
    if (code == KeyReturn) {
        echo.put(KeyReturn);
        if (!line_.empty()) {
            last_ = line_;
        }
        return true;
    }
    if (code == KeyBackspace) {
        if (cursor_ > 0) {
            cursor_--;
            line_.erase(cursor_, 1);
            echo.put(KeyBackspace);
            redraw_tail(echo, 1);
        }
        return false;
    }
    if (code > KeyReturn && code <= HighestKey && line_.size() < MaxLength) {
        line_.insert(cursor_, 1, static_cast<char>(code));
        echo.put(code);
        cursor_++;
        redraw_tail(echo, 0);
    }
    return false;
}

void LineEditor::extended_key(uint8_t code, OutputSink& echo) {
    switch (code) {
        case KeyLeft:
            if (cursor_ > 0) {
                cursor_--;
                echo.put(KeyBackspace);
            }
            break;
        case KeyRight:
            if (cursor_ < line_.size()) {
                echo.put(static_cast<uint8_t>(line_[cursor_++]));
            }
            break;
        case KeyDelete:
            if (cursor_ < line_.size()) {
                line_.erase(cursor_, 1);
                redraw_tail(echo, 1);
            }
            break;
        case KeyUp: {
            // Off with the line shown, on with the last one.
            while (cursor_ < line_.size()) {
                echo.put(static_cast<uint8_t>(line_[cursor_++]));
            }
            for (size_t i = 0; i < line_.size(); i++) {
                echo.put(KeyBackspace);
                echo.put(static_cast<uint8_t>(' '));
                echo.put(KeyBackspace);
            }
            line_ = last_;
            cursor_ = line_.size();
            echo.put(line_);
            break;
        }
        default:
            break;
    }
}

}  // namespace gameboy
