#include "gameboy/line_editor.h"

#include "gameboy/link_codes.h"

namespace gameboy {

bool LineEditor::key(uint8_t code, OutputSink& echo) {
    if (code == KeyReturn) {
        echo.put(KeyReturn);
        return true;
    }
    if (code == KeyBackspace) {
        if (!line_.empty()) {
            line_.pop_back();
            echo.put(KeyBackspace);
            echo.put(static_cast<uint8_t>(' '));
            echo.put(KeyBackspace);
        }
        return false;
    }
    if (code > KeyReturn && code <= 127 && line_.size() < MaxLength) {
        line_.push_back(static_cast<char>(code));
        echo.put(code);
    }
    return false;
}

}  // namespace gameboy
