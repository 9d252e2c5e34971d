// The key decoder under any byte stream, cut into reads at places chosen by
// the input: it never writes more codes than it promises, never reads past
// a read's bytes, gives at most one code pair per key, and a stream with no
// ESC in it comes out as the plain bytes it is.
#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/key_decoder.h"

namespace {

constexpr uint8_t Escape = 27;

// The second codes of every pair the decoder may give, from the PC
// keyboard's table: Ctrl-@, Alt-Backspace, Shift-Tab, Alt and a letter
// (scan codes 16 to 50), F1 to F10, the cursor and editing block, Alt and
// the top row (120 to 131), F11 and F12.
bool IsExtendedCode(uint8_t code) {
    return code == 3 || code == 14 || code == 15 || (code >= 16 && code <= 50) ||
           (code >= 59 && code <= 68) || code == 71 || code == 72 || code == 73 || code == 75 ||
           code == 77 || (code >= 79 && code <= 83) || (code >= 120 && code <= 131) || code == 133 ||
           code == 134;
}

std::string Show(const std::vector<uint8_t>& codes) {
    std::string text;
    for (const uint8_t c : codes) {
        text += std::to_string(c) + " ";
    }
    return text;
}

// Feeds bytes to decoder through a buffer of exactly the promised size;
// appends the codes to codes.
void Feed(KeyDecoder& decoder, const uint8_t* bytes, size_t count, std::vector<uint8_t>& codes) {
    // Copies of exactly count bytes and max_codes(count) codes: a read or a
    // write past either is seen by AddressSanitizer.
    std::vector<uint8_t> in(bytes, bytes + count);
    std::vector<uint8_t> out(KeyDecoder::max_codes(count));
    const size_t n = decoder.feed(std::span<const uint8_t>(in.data(), in.size()), out);
    FUZZ_CHECK(n <= out.size(), "more codes than max_codes");
    codes.insert(codes.end(), out.begin(), out.begin() + static_cast<long>(n));
}

void EndOfRead(KeyDecoder& decoder, std::vector<uint8_t>& codes) {
    uint8_t out[1];
    const size_t n = decoder.end_of_read(out);
    FUZZ_CHECK(n <= 1, "end_of_read gave more than one code");
    codes.insert(codes.end(), out, out + n);
}

// The codes of one read, checked as pairs: a 0 always comes with its second
// code in the same read, and that code is one the PC keyboard has. Returns
// the number of pairs.
size_t CheckPairs(const std::vector<uint8_t>& codes) {
    size_t pairs = 0;
    for (size_t i = 0; i < codes.size(); i++) {
        if (codes[i] != 0) {
            continue;
        }
        FUZZ_CHECK(i + 1 < codes.size(), "a 0 without its second code: " + Show(codes));
        if (i + 1 < codes.size()) {
            FUZZ_CHECK(IsExtendedCode(codes[i + 1]), "not a PC extended code: " + Show(codes));
        }
        pairs++;
        i++;
    }
    return pairs;
}

}  // namespace

// Input: the first byte picks the cuts between reads (and where a read that
// ends inside a sequence is given up); the rest is the terminal's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    uint32_t cuts = data[0] * 2654435761u + 1;
    const uint8_t* bytes = data + 1;
    const size_t count = size - 1;

    KeyDecoder whole;   // each read in one feed
    KeyDecoder single;  // the same reads, one byte per feed
    size_t escapes_in = 0;
    size_t escapes_out = 0;
    size_t position = 0;
    while (position < count) {
        cuts = cuts * 1103515245u + 12345u;
        const size_t length = std::min<size_t>(count - position, 1 + (cuts >> 16) % 24);
        const uint8_t* read = bytes + position;
        position += length;

        const bool from_ground = !whole.inside_sequence() && !whole.escape_pending();
        std::vector<uint8_t> codes;
        Feed(whole, read, length, codes);
        std::vector<uint8_t> one_by_one;
        for (size_t i = 0; i < length; i++) {
            std::vector<uint8_t> step;
            Feed(single, read + i, 1, step);
            // One byte ends at most one key: at most one pair, and with an
            // ESC settled before it, at most three codes.
            FUZZ_CHECK(step.size() <= 3, "one byte gave " + Show(step));
            FUZZ_CHECK(CheckPairs(step) <= 1, "one byte gave two pairs: " + Show(step));
            one_by_one.insert(one_by_one.end(), step.begin(), step.end());
        }
        EndOfRead(whole, codes);
        EndOfRead(single, one_by_one);
        FUZZ_CHECK(codes == one_by_one, "a read fed whole gave " + Show(codes) + "and byte by byte " +
                                            Show(one_by_one));
        const size_t pairs = CheckPairs(codes);
        FUZZ_CHECK(pairs <= length, "more pairs than bytes");

        size_t escapes_here = 0;
        for (size_t i = 0; i < length; i++) {
            escapes_here += read[i] == Escape;
        }
        escapes_in += escapes_here;
        for (size_t i = 0; i < codes.size(); i++) {
            if (codes[i] == 0) {
                i++;  // the second code of a pair may be anything listed
            } else if (codes[i] == Escape) {
                escapes_out++;
            }
        }
        FUZZ_CHECK(escapes_out <= escapes_in, "an ESC key that was never typed");

        // No ESC in a read that starts between keys: the plain bytes, with
        // Backspace (127) as 8 and NUL as Ctrl-@.
        if (from_ground && escapes_here == 0) {
            std::vector<uint8_t> expected;
            for (size_t i = 0; i < length; i++) {
                if (read[i] == 127) {
                    expected.push_back(8);
                } else if (read[i] == 0) {
                    expected.push_back(0);
                    expected.push_back(3);
                } else {
                    expected.push_back(read[i]);
                }
            }
            FUZZ_CHECK(codes == expected, "plain bytes gave " + Show(codes));
        }
        FUZZ_CHECK(!whole.escape_pending(), "an ESC still pending after the end of its read");
        // The reader waits a little for the rest of a sequence, then gives
        // it up; the input says which happened.
        if (whole.inside_sequence() && ((cuts >> 8) & 1) != 0) {
            whole.abandon();
            single.abandon();
            FUZZ_CHECK(!whole.inside_sequence(), "abandon left a sequence open");
        }
        FUZZ_CHECK(whole.inside_sequence() == single.inside_sequence(), "the two decoders disagree");
    }
    return 0;
}
