/*
 * Turns a typed line into the compact code that the interpreter runs, and steps through that code.
 * At each position tokenise() tries a string, then a keyword, a number and a name; what is left is
 * stored as a character. Names become indexes into the caller's Symbols, so lines that are to
 * share variables must be given the same one. skip_token() knows the length of each token written
 * here, and the two must change together, or scans for ELSE, NEXT or the end of a statement lose
 * their place.
 */
#include "basic/tokens.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "basic/number_format.h"

namespace gameboy::basic {

namespace {

// One spelling and its token. Letters must be upper case, since only the typed text is converted
// before comparing; several spellings may share a token, as ? and PRINT do.
struct Keyword {
    const char* text;
    Token token;
};

// Every spelling the cruncher knows; the longest one that matches wins.
const Keyword Keywords[] = {
    {"END", TokEndStmt}, {"FOR", TokFor}, {"NEXT", TokNext}, {"DATA", TokData},
    {"INPUT", TokInput}, {"DIM", TokDim}, {"READ", TokRead}, {"LET", TokLet},
    {"GOTO", TokGoto}, {"RUN", TokRun}, {"IF", TokIf}, {"RESTORE", TokRestore},
    {"GOSUB", TokGosub}, {"RETURN", TokReturn}, {"REM", TokRem}, {"STOP", TokStop},
    {"ON", TokOn}, {"PRINT", TokPrint}, {"?", TokPrint}, {"DEF", TokDef}, {"CLEAR", TokClear},
    {"CLS", TokCls}, {"RANDOMIZE", TokRandomize}, {"ELSE", TokElse}, {"THEN", TokThen},
    {"TO", TokTo}, {"STEP", TokStep}, {"FN", TokFn}, {"NOT", TokNot}, {"AND", TokAnd},
    {"OR", TokOr}, {"TAB(", TokTab}, {"SPC(", TokSpc}, {"<=", TokLessEqual},
    {"=<", TokLessEqual}, {">=", TokGreaterEqual}, {"=>", TokGreaterEqual},
    {"<>", TokNotEqual}, {"><", TokNotEqual}, {"SGN", TokSgn}, {"INT", TokInt},
    {"ABS", TokAbs}, {"SQR", TokSqr}, {"RND", TokRnd}, {"LOG", TokLog}, {"EXP", TokExp},
    {"COS", TokCos}, {"SIN", TokSin}, {"TAN", TokTan}, {"ATN", TokAtn}, {"LEN", TokLen},
    {"STR$", TokStr}, {"VAL", TokVal}, {"ASC", TokAsc}, {"CHR$", TokChr},
    {"LEFT$", TokLeft}, {"RIGHT$", TokRight}, {"MID$", TokMid}, {"FIX", TokFix},
    {"INSTR", TokInstr}, {"SPACE$", TokSpace}, {"STRING$", TokString_}, {"CINT", TokCint},
    {"CSNG", TokCsng}, {"CDBL", TokCdbl}, {"HEX$", TokHex}, {"OCT$", TokOct}, {"MOD", TokMod},
    {"USING", TokUsing},
};

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsLetter(char c) {
    c = Upper(c);
    return c >= 'A' && c <= 'Z';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The keyword at text[i], or none (length 0). "GO TO" and "GO SUB" are
// taken with the spaces between them.
size_t MatchKeyword(std::string_view text, size_t i, Token& token) {
    size_t best = 0;
    for (const Keyword& k : Keywords) {
        const size_t n = strlen(k.text);
        // Only a longer match can replace the best one, so the order of the table does not matter
        // for INT and INPUT or for GO and GOTO style overlaps; the second test keeps the
        // comparison inside the text.
        if (n <= best || i + n > text.size()) {
            continue;
        }
        bool same = true;
        for (size_t j = 0; j < n && same; j++) {
            // No word boundary is asked for after the match, so keywords may run into what
            // follows: FORI=1TO9 is understood.
            same = Upper(text[i + j]) == k.text[j];
        }
        if (same) {
            best = n;
            token = k.token;
        }
    }
    if (best == 0 && i + 2 < text.size() && Upper(text[i]) == 'G' && Upper(text[i + 1]) == 'O' &&
        text[i + 2] == ' ') {
        size_t j = i + 2;
        while (j < text.size() && text[j] == ' ') {
            j++;
        }
        Token next = TokEnd;
        const size_t n = MatchKeyword(text, j, next);
        // For "GO TO" from i = 0, j stops at 3 and the length returned is 5, the spaces included.
        if (n == 2 && next == TokTo) {
            token = TokGoto;
            return j + 2 - i;
        }
        // SUB alone is no keyword, so it is compared by hand, and only where no keyword matches.
        if (n == 0 && j + 3 <= text.size() && Upper(text[j]) == 'S' && Upper(text[j + 1]) == 'U' &&
            Upper(text[j + 2]) == 'B') {
            token = TokGosub;
            return j + 3 - i;
        }
    }
    return best;
}

// Low byte first, as skip_loop() puts it together again: 300 is stored as 44 and 1.
void PutIndex(std::string& code, uint16_t index) {
    code.push_back(static_cast<char>(index & 0xFF));
    code.push_back(static_cast<char>(index >> 8));
}

}  // namespace

// Finds the name or adds it at the end. An index is a position in the list and is stored in code
// already made, so entries must not be moved or removed while that code is in use. Each kind has
// its own list: A, A$ and A( are three different variables.
uint16_t Symbols::index(int kind, const std::string& name) {
    std::vector<std::string>& list = names[kind];
    for (size_t i = 0; i < list.size(); i++) {
        if (list[i] == name) {
            return static_cast<uint16_t>(i);
        }
    }
    list.push_back(name);
    return static_cast<uint16_t>(list.size() - 1);
}

std::string tokenise(std::string_view typed, Symbols& symbols) {
    // Bytes no key gives (a state file may hold them) must not pass for
    // the end of the code or a token: 0 and 80h up become "?".
    std::string clean(typed.substr(0, MaxLine));
    for (char& c : clean) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0 || byte >= 0x80) {
            c = '?';
        }
    }
    const std::string_view text = clean;
    std::string code;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Spaces outside strings and raw text leave no trace in the code.
        if (c == ' ') {
            i++;
            continue;
        }
        if (c == '"') {
            const size_t end = text.find('"', i + 1);
            // A string without a closing quote runs to the end of the line.
            const size_t stop = end == std::string_view::npos ? text.size() : end;
            // The length is stored in one byte, hence the limit of 255; what is beyond it is
            // dropped, as i still moves past the closing quote.
            const std::string_view s = text.substr(i + 1, std::min<size_t>(stop - i - 1, 255));
            code.push_back(static_cast<char>(TokString));
            code.push_back(static_cast<char>(s.size()));
            code.append(s);
            i = end == std::string_view::npos ? text.size() : end + 1;
            continue;
        }
        Token keyword = TokEnd;
        // Tried before names, so a name cannot begin with a keyword.
        const size_t length = MatchKeyword(text, i, keyword);
        if (length > 0) {
            code.push_back(static_cast<char>(keyword));
            i += length;
            if (keyword == TokRem || keyword == TokData) {
                // As typed: REM to the end of the line, DATA to a colon
                // outside quotes.
                size_t end = i;
                bool quoted = false;
                // DATA 1,"A:B",2:PRINT stops at the colon after the 2, because the one in quotes
                // is passed while quoted is set. That last colon stays for the next round as a
                // separator.
                while (end < text.size() && (keyword == TokRem || quoted || text[end] != ':')) {
                    quoted = text[end] == '"' ? !quoted : quoted;
                    end++;
                }
                code.push_back(static_cast<char>(TokRaw));
                code.append(text.substr(i, end - i));
                // The raw text has an end mark of its own, apart from the one that closes the
                // line; skip_token() passes over it, so scans do not take it for the line's end.
                code.push_back(static_cast<char>(TokEnd));
                i = end;
            }
            continue;
        }
        // A point needs a digit after it to start a number. A minus is not part of the constant
        // but is stored as a character before it.
        if (IsDigit(c) || (c == '.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
            double value = 0;
            NumberType type = NumberType::Single;
            i += parse_number(text.substr(i), value, &type);
            // A type character after the number: ! single, # double, % integer.
            if (i < text.size() && (text[i] == '!' || text[i] == '#' || text[i] == '%')) {
                // A % is kept only for whole values up to 32767: 12% is an integer, while 40000%
                // and 2.5% become single precision.
                type = text[i] == '#' ? NumberType::Double
                                      : (text[i] == '!' || std::fabs(value) > 32767 || value != std::floor(value)
                                             ? NumberType::Single
                                             : NumberType::Integer);
                i++;
            }
            if (type == NumberType::Single) {
                // The constant takes the rounding of its type now: 0.1 is stored as about
                // 0.10000000149.
                value = to_single(value);
            }
            code.push_back(static_cast<char>(type == NumberType::Double    ? TokDouble
                                             : type == NumberType::Integer ? TokInteger
                                                                           : TokNumber));
            // All three types are stored as a double of the same size, which lets line_number()
            // and skip_token() treat them alike.
            char bytes[sizeof value];
            memcpy(bytes, &value, sizeof value);
            code.append(bytes, sizeof value);
            continue;
        }
        if (IsLetter(c)) {
            std::string name(1, Upper(c));
            i++;
            Token ignored = TokEnd;
            // A name ends where a keyword begins, even without a space: ATOB is read as A TO B,
            // and SCORE as SC OR E. Otherwise every letter and digit counts, so long names are
            // told apart in full.
            while (i < text.size() && (IsLetter(text[i]) || IsDigit(text[i])) &&
                   MatchKeyword(text, i, ignored) == 0) {
                name.push_back(Upper(text[i++]));
            }
            int kind = 0;
            if (i < text.size() && text[i] == '$') {
                kind = 1;
                i++;
            } else if (i < text.size() && (text[i] == '%' || text[i] == '#')) {
                name.push_back(text[i]);  // an integer or double variable, a name of its own
                i++;
            } else if (i < text.size() && text[i] == '!') {
                // Nothing is added to the name, so A! and A are the same variable.
                i++;  // single precision, as without it
            }
            size_t j = i;
            while (j < text.size() && text[j] == ' ') {
                j++;
            }
            // A parenthesis, even after spaces, makes the name an array, except directly after FN,
            // where it opens the argument and do_def() expects a plain variable token.
            if (j < text.size() && text[j] == '(' && !(code.size() >= 1 && code.back() == static_cast<char>(TokFn))) {
                kind += 2;
            }
            // Relies on the four variable tokens following one another in the order of kind:
            // number, string, number array, string array.
            code.push_back(static_cast<char>(TokNumVar + kind));
            PutIndex(code, symbols.index(kind, name));
            continue;
        }
        // Control characters outside strings could pass for tokens.
        code.push_back(static_cast<unsigned char>(c) < ' ' ? '?' : Upper(c));
        i++;
    }
    // Scans such as those in do_if() and skip_loop() stop at this mark, so code must not be stored
    // without it.
    code.push_back(static_cast<char>(TokEnd));
    return code;
}

// p must stand on the first byte of a token, not inside one. Callers test for TokEnd first, since
// a step from the closing mark would leave the code.
const uint8_t* skip_token(const uint8_t* p) {
    switch (*p) {
        case TokNumber:
        case TokDouble:
        case TokInteger:
            return p + 1 + sizeof(double);
        case TokString:
            // Token, length byte, then the characters: "HI" takes four bytes.
            return p + 2 + p[1];
        case TokNumVar:
        case TokStrVar:
        case TokNumArray:
        case TokStrArray:
            return p + 3;
        case TokRaw:
            p++;
            while (*p != TokEnd) {
                p++;
            }
            return p + 1;
        default:
            return p + 1;
    }
}

}  // namespace gameboy::basic
