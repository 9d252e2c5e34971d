// The interpreter's tokenised program text. A line is crunched once, when
// the program starts or a direct statement is entered: keywords become one
// byte from 0x80 up, numbers their value, variables an index into the
// symbol table, string constants their text; what is left (operators and
// punctuation) stays as it was typed. The line ends with TokEnd.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codes.h"

namespace gameboy::basic {

enum Token : uint8_t {
    TokEnd = 0,
    TokNumber = 1,       // 8 bytes: a single-precision constant, as a double
    TokString = 2,       // 1 byte length, then the text
    TokNumVar = 3,       // 2 bytes: symbol index
    TokStrVar = 4,
    TokNumArray = 5,
    TokStrArray = 6,
    TokRaw = 7,          // DATA and REM: text to the end of the statement follows as typed
    TokDouble = 8,       // 8 bytes: a double-precision constant
    TokInteger = 9,      // 8 bytes: an integer constant, as a double

    TokFirstKeyword = 0x80,
    TokEndStmt = TokFirstKeyword,
    TokFor, TokNext, TokData, TokInput, TokDim, TokRead, TokLet, TokGoto, TokRun, TokIf,
    TokRestore, TokGosub, TokReturn, TokRem, TokStop, TokOn, TokPrint, TokDef, TokClear,
    TokCls, TokRandomize, TokElse, TokThen, TokTo, TokStep, TokFn, TokNot, TokAnd, TokOr,
    TokTab, TokSpc, TokLessEqual, TokGreaterEqual, TokNotEqual,
    TokSgn, TokInt, TokAbs, TokSqr, TokRnd, TokLog, TokExp, TokCos, TokSin, TokTan, TokAtn,
    TokLen, TokStr, TokVal, TokAsc, TokChr, TokLeft, TokRight, TokMid,
    TokFix, TokInstr, TokSpace, TokString_, TokCint, TokCsng, TokCdbl, TokHex, TokOct,
    TokLastFunction = TokOct,
    TokMod, TokUsing,
    TokLastKeyword
};

// The names the symbol table gives the variables of a tokenised program,
// one list per kind (number, string, number array, string array).
struct Symbols {
    std::vector<std::string> names[4];
    uint16_t index(int kind, const std::string& name);
};

constexpr size_t MaxLine = LineLength;  // characters of a line that are read

// Crunches the text of one line (without its number) into code.
std::string tokenise(std::string_view text, Symbols& symbols);

// The byte after the token at p (p at a token's first byte).
const uint8_t* skip_token(const uint8_t* p);

}  // namespace gameboy::basic
