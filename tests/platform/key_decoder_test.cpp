// The translation of terminal bytes into PC key codes, as tables of reads and
// the codes they give.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// In a list of reads: the wait for the rest of a sequence ran out here.
const std::string WaitRanOut;

// Each string in reads is one read, so the same bytes cut differently make a different case. An
// extended key takes two entries in codes: 0, then its own code.
struct DecodeCase {
    const char* name;
    std::vector<std::string> reads;
    std::vector<int> codes;
};

// Feeds each read as a reader would: the bytes, then the end of the read;
// WaitRanOut abandons an open sequence. An open sequence at the very end is
// abandoned too, as the reader does once the wait runs out.
std::vector<int> decode(const std::vector<std::string>& reads) {
    // One decoder serves the whole row: its state must last from read to read, but not reach the
    // next row.
    KeyDecoder decoder;
    std::vector<int> codes;
    // Only the first count entries of out are codes from this call; the rest is spare room or left
    // from an earlier one.
    auto take = [&codes](const std::vector<uint8_t>& out, size_t count) {
        codes.insert(codes.end(), out.begin(), out.begin() + static_cast<long>(count));
    };
    for (const std::string& read : reads) {
        // A read with no bytes is the WaitRanOut mark, so a row cannot feed the decoder an empty
        // read.
        if (read.empty()) {
            decoder.abandon();
            continue;
        }
        const std::vector<uint8_t> bytes(read.begin(), read.end());
        std::vector<uint8_t> out(KeyDecoder::max_codes(bytes.size()));
        take(out, decoder.feed(bytes, out));
        // The feed's codes are already copied, so out can be reused from its start. This call
        // turns a pending ESC into key 27 but leaves a sequence that has got further, such as ESC
        // [, open for the next read.
        take(out, decoder.end_of_read(out));
    }
    decoder.abandon();
    EXPECT_FALSE(decoder.inside_sequence());
    EXPECT_FALSE(decoder.escape_pending());
    return codes;
}

// Brackets show where the reads were cut: "ESC [" and "A" apart print as two groups, and
// WaitRanOut as an empty one.
std::string printable(const std::vector<std::string>& reads) {
    std::string text;
    for (const std::string& read : reads) {
        text += "[";
        for (const char c : read) {
            // Without the cast a byte such as 0xe9 would be negative where char is signed, and
            // print as a negative number.
            const auto byte = static_cast<unsigned char>(c);
            text += byte >= 0x20 && byte < 0x7F ? std::string(1, c) : "\\x" + std::to_string(byte);
        }
        text += "]";
    }
    return text;
}

void check_table(const std::vector<DecodeCase>& table) {
    for (const DecodeCase& row : table) {
        EXPECT_EQ(decode(row.reads), row.codes) << row.name << ": " << printable(row.reads);
    }
}

// DEL and Ctrl-H both give 8. NUL needs two codes, because a 0 by itself announces an extended
// key. Bytes above ASCII must come out as 0 to 255, so 0xe9 is 233.
TEST(KeyDecoder, PlainBytes) {
    check_table({
        {"letter", {"a"}, {'a'}},
        {"several in one read", {"Hi!"}, {'H', 'i', '!'}},
        {"Enter", {"\r"}, {13}},
        {"Ctrl-J", {"\n"}, {10}},
        {"Backspace (DEL)", {"\x7f"}, {8}},
        {"Ctrl-H", {"\b"}, {8}},
        {"Tab", {"\t"}, {9}},
        {"Ctrl-C", {"\x03"}, {3}},
        {"Ctrl-@ (NUL)", {std::string(1, '\0')}, {0, KeyCtrlAt}},
        {"byte above ASCII", {"\xe9"}, {0xe9}},
    });
}

// What follows an ESC in the same read decides its meaning. A second ESC makes the first a key and
// may itself open a sequence, so ESC ESC [ A gives 27, then Up. With the read ending after the
// ESC, the later "[A" is just two typed characters.
TEST(KeyDecoder, EscapeKey) {
    check_table({
        {"alone in its read", {"\x1b"}, {27}},
        {"ending a read of keys", {"ab\x1b"}, {'a', 'b', 27}},
        {"twice in one read", {"\x1b\x1b"}, {27, 27}},
        {"followed by Enter", {"\x1b\r"}, {27, 13}},
        {"followed by NUL", {std::string("\x1b\0", 2)}, {27, 0, KeyCtrlAt}},
        {"then a sequence in the same read", {"\x1b\x1b[A"}, {27, 0, KeyUp}},
        {"in one read, '[' in the next: two keys", {"\x1b", "[A"}, {27, '[', 'A'}},
    });
}

// The literals are split before a, 1, 9 and 0 because a hex escape takes in every hex digit after
// it: "\x1ba" would be one escape, not ESC and a. A key without an Alt code gives nothing at all,
// not even the ESC.
TEST(KeyDecoder, AltKeysGiveTheirExtendedCodesNeverEscape) {
    check_table({
        {"Alt-x", {"\x1bx"}, {0, 45}},
        {"Alt-Shift-X", {"\x1bX"}, {0, 45}},
        {"Alt-a, Alt-q, Alt-z, Alt-m", {"\x1b" "a", "\x1bq", "\x1bz", "\x1bm"}, {0, 30, 0, 16, 0, 44, 0, 50}},
        {"Alt-1, Alt-9, Alt-0", {"\x1b" "1", "\x1b" "9", "\x1b" "0"}, {0, 120, 0, 128, 0, 129}},
        {"Alt-minus, Alt-equals", {"\x1b-", "\x1b="}, {0, 130, 0, 131}},
        {"Alt-Backspace", {"\x1b\x7f"}, {0, 14}},
        {"Alt with a key the PC has no code for", {"\x1b!", "\x1b "}, {}},
        {"Alt-x then keys in the same read", {"\x1bxab"}, {0, 45, 'a', 'b'}},
    });
}

// A key can arrive in several spellings that must give one code: Home is ESC [ H, ESC O H, ESC [ 1
// ~ or ESC [ 7 ~, and each gives 0, 71.
TEST(KeyDecoder, CursorAndEditingKeys) {
    check_table({
        {"Up", {"\x1b[A"}, {0, 72}},
        {"Down", {"\x1b[B"}, {0, 80}},
        {"Right", {"\x1b[C"}, {0, 77}},
        {"Left", {"\x1b[D"}, {0, 75}},
        {"Up, application mode", {"\x1bOA"}, {0, 72}},
        {"Down, application mode", {"\x1bOB"}, {0, 80}},
        {"Right, application mode", {"\x1bOC"}, {0, 77}},
        {"Left, application mode", {"\x1bOD"}, {0, 75}},
        {"Home [H", {"\x1b[H"}, {0, 71}},
        {"End [F", {"\x1b[F"}, {0, 79}},
        {"Home OH", {"\x1bOH"}, {0, 71}},
        {"End OF", {"\x1bOF"}, {0, 79}},
        {"Home [1~", {"\x1b[1~"}, {0, 71}},
        {"End [4~", {"\x1b[4~"}, {0, 79}},
        {"Home [7~ (rxvt)", {"\x1b[7~"}, {0, 71}},
        {"End [8~ (rxvt)", {"\x1b[8~"}, {0, 79}},
        {"Insert", {"\x1b[2~"}, {0, 82}},
        {"Delete", {"\x1b[3~"}, {0, 83}},
        {"PgUp", {"\x1b[5~"}, {0, 73}},
        {"PgDn", {"\x1b[6~"}, {0, 81}},
        {"Shift-Tab", {"\x1b[Z"}, {0, 15}},
    });
}

// Neither side runs evenly: the numbers before '~' skip 16 and 22, and the codes jump from 68 for
// F10 to 133 for F11. In the Linux console form the second '[' must not end the sequence, or the
// letter after it would show up as a typed key.
TEST(KeyDecoder, FunctionKeys) {
    check_table({
        {"F1 OP", {"\x1bOP"}, {0, 59}},
        {"F2 OQ", {"\x1bOQ"}, {0, 60}},
        {"F3 OR", {"\x1bOR"}, {0, 61}},
        {"F4 OS", {"\x1bOS"}, {0, 62}},
        {"F1 [11~", {"\x1b[11~"}, {0, 59}},
        {"F2 [12~", {"\x1b[12~"}, {0, 60}},
        {"F3 [13~", {"\x1b[13~"}, {0, 61}},
        {"F4 [14~", {"\x1b[14~"}, {0, 62}},
        {"F5 [15~", {"\x1b[15~"}, {0, 63}},
        {"F6", {"\x1b[17~"}, {0, 64}},
        {"F7", {"\x1b[18~"}, {0, 65}},
        {"F8", {"\x1b[19~"}, {0, 66}},
        {"F9", {"\x1b[20~"}, {0, 67}},
        {"F10", {"\x1b[21~"}, {0, 68}},
        {"F11", {"\x1b[23~"}, {0, 133}},
        {"F12", {"\x1b[24~"}, {0, 134}},
        {"F1, Linux console", {"\x1b[[A"}, {0, 59}},
        {"F2, Linux console", {"\x1b[[B"}, {0, 60}},
        {"F3, Linux console", {"\x1b[[C"}, {0, 61}},
        {"F4, Linux console", {"\x1b[[D"}, {0, 62}},
        {"F5, Linux console", {"\x1b[[E"}, {0, 63}},
    });
}

// The modifier is read and dropped. In ESC [ 3 ; 5 ~ the first number, 3, picks Delete and the 5
// changes nothing; in ESC [ 1 ; 5 A the final letter picks the key.
TEST(KeyDecoder, ModifiedKeysGiveThePlainKey) {
    check_table({
        {"Ctrl-Up", {"\x1b[1;5A"}, {0, 72}},
        {"Shift-Left", {"\x1b[1;2D"}, {0, 75}},
        {"Ctrl-Home", {"\x1b[1;5H"}, {0, 71}},
        {"Alt-End", {"\x1b[1;3F"}, {0, 79}},
        {"Shift-F1", {"\x1b[1;2P"}, {0, 59}},
        {"Ctrl-F4", {"\x1b[1;5S"}, {0, 62}},
        {"Ctrl-Delete", {"\x1b[3;5~"}, {0, 83}},
        {"Alt-PgUp", {"\x1b[5;3~"}, {0, 73}},
        {"Shift-F12", {"\x1b[24;2~"}, {0, 134}},
        {"Ctrl-Up, old xterm", {"\x1bO5A"}, {0, 72}},
    });
}

// A sequence without a code must still be consumed up to its final byte, or its tail would appear
// as typed text. ESC [ 1 : 2 A gives nothing although it ends like Up, and in "a ESC [ 25 ~ b"
// only the a and b remain.
TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
    check_table({
        {"keypad 5 [E", {"\x1b[E"}, {}},
        {"keypad 5 OE", {"\x1bOE"}, {}},
        {"keypad 5 [G, Linux console", {"\x1b[G"}, {}},
        {"unused number", {"\x1b[25~"}, {}},
        {"large number", {"\x1b[123456789~"}, {}},
        {"bracketed paste start", {"\x1b[200~"}, {}},
        {"device attributes reply", {"\x1b[?1;2c"}, {}},
        {"mouse report", {"\x1b[<0;10;5M"}, {}},
        {"sub-parameters", {"\x1b[1:2A"}, {}},
        {"intermediate byte", {"\x1b[1 q"}, {}},
        {"Linux console, no such key", {"\x1b[[Z"}, {}},
        {"application keypad", {"\x1bOj"}, {}},
        {"keys on both sides", {"a\x1b[25~b"}, {'a', 'b'}},
    });
}

// A final byte closes its sequence at once, so the next byte starts afresh. The ESC after an arrow
// is settled by the end of the read.
TEST(KeyDecoder, SeveralKeysInOneRead) {
    check_table({
        {"two arrows", {"\x1b[A\x1b[B"}, {0, 72, 0, 80}},
        {"arrow, then letter", {"\x1b[Ab"}, {0, 72, 'b'}},
        {"letter, F1, Enter", {"x\x1bOP\r"}, {'x', 0, 59, 13}},
        {"arrow, then ESC", {"\x1b[D\x1b"}, {0, 75, 27}},
    });
}

// A byte that cannot belong to the sequence drops what was collected and is then decoded in its
// own right: ESC [ 1 followed by 0x03 gives only 3, and DEL still becomes 8.
TEST(KeyDecoder, BrokenSequenceGivesWayToWhatFollows) {
    check_table({
        {"control byte inside", {"\x1b[1\x03"}, {3}},
        {"ESC inside restarts", {"\x1b[\x1b[A"}, {0, 72}},
        {"Enter after ESC O", {"\x1bO\r"}, {13}},
        {"DEL inside", {"\x1b[\x7f"}, {8}},
        {"Linux console, cut by a control byte", {"\x1b[[\r"}, {13}},
    });
}

// Digits collected so far must survive the end of a read: "ESC [ 2" and "4~" make 24, which is
// F12. No row cuts right after the ESC, since there the end of the read would make it a key.
TEST(KeyDecoder, SequenceSplitOverReads) {
    check_table({
        {"after ESC [", {"\x1b[", "A"}, {0, 72}},
        {"after ESC O", {"\x1bO", "P"}, {0, 59}},
        {"inside the parameters", {"\x1b[1;", "5A"}, {0, 72}},
        {"inside the number", {"\x1b[2", "4~"}, {0, 134}},
        {"byte by byte", {"\x1b[", "1", "5", "~"}, {0, 63}},
        {"Linux console", {"\x1b[[", "B"}, {0, 60}},
        {"keys after the rest", {"\x1b[", "Cok"}, {0, 77, 'o', 'k'}},
    });
}

// An abandoned sequence leaves no code, not even 27, and what comes later is plain typing again.
// The last row has no mark and relies on decode() abandoning whatever is open after the last read.
TEST(KeyDecoder, SequenceCutOffIsDropped) {
    check_table({
        {"after ESC [", {"\x1b[", WaitRanOut, "A"}, {'A'}},
        {"inside the parameters", {"\x1b[1;5", WaitRanOut, "~"}, {'~'}},
        {"after ESC O", {"\x1bO", WaitRanOut, "x"}, {'x'}},
        {"keys before it stay", {"ab\x1b[", WaitRanOut}, {'a', 'b'}},
        {"at the end of input", {"\x1b[1"}, {}},
    });
}

// A reader whose read filled its buffer leaves the end of the read out: an
// ESC at the end may begin a sequence whose rest is already waiting.
TEST(KeyDecoder, EscapeLeftPendingJoinsTheNextRead) {
    KeyDecoder decoder;
    std::vector<uint8_t> out(16);
    const std::vector<uint8_t> first = {'a', 27};
    // Two bytes go in but only the 'a' comes out; the ESC is held back because end_of_read() is
    // not called here.
    ASSERT_EQ(decoder.feed(first, out), 1u);
    EXPECT_EQ(out[0], 'a');
    EXPECT_TRUE(decoder.escape_pending());
    // A lone ESC counts as pending, not as inside a sequence; a caller has to ask about the two
    // states separately.
    EXPECT_FALSE(decoder.inside_sequence());

    const std::vector<uint8_t> rest = {'[', 'B'};
    // The held ESC joins these bytes to make one Down key. Had the first read been ended, the
    // result would have been 27, '[' and 'B'.
    ASSERT_EQ(decoder.feed(rest, out), 2u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], KeyDown);
    EXPECT_EQ(decoder.end_of_read(out), 0u);

    // When nothing follows, the end of the read settles it as the ESC key.
    ASSERT_EQ(decoder.feed(std::vector<uint8_t>{27}, out), 0u);
    ASSERT_EQ(decoder.end_of_read(out), 1u);
    EXPECT_EQ(out[0], 27);
    EXPECT_FALSE(decoder.escape_pending());
}

// The most codes one read can give fit in max_codes(): a pending ESC, then a
// read of nothing but NULs, each of which gives two codes.
TEST(KeyDecoder, WorstCaseReadFitsMaxCodes) {
    KeyDecoder decoder;
    // For 64 bytes the room needed is 1 + 2 x 64 = 129 codes: one for the ESC still pending and
    // two for each NUL.
    std::vector<uint8_t> out(KeyDecoder::max_codes(64));
    ASSERT_EQ(decoder.feed(std::vector<uint8_t>{27}, out), 0u);
    // Round brackets make 64 zero bytes; braces would make a vector of the two values 64 and 0.
    const std::vector<uint8_t> nuls(64, 0);
    // Equality checks the bound from both sides: the codes fit, and no entry of out is left over.
    ASSERT_EQ(decoder.feed(nuls, out), out.size());
    EXPECT_EQ(out[0], 27);
    // The pairs start at index 1, after the ESC, so out has an odd size and i + 1 stays inside it.
    for (size_t i = 1; i < out.size(); i += 2) {
        EXPECT_EQ(out[i], 0) << i;
        EXPECT_EQ(out[i + 1], KeyCtrlAt) << i;
    }
}

}  // namespace
