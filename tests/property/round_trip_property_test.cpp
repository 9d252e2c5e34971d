// Randomised round trips through the executables: programs made of random
// lines (numbers 0 to 65535, replaced and deleted lines, commands, "new",
// every byte a line can hold, lines up to and past the line limit; CR LF,
// LF or CR line ends, with and without a last line end) are downloaded and
// uploaded back by ravlo-sim --ideal with random framing phases,
// acknowledgement delays and option orders, in one command line as users
// do, or in runs of their own that keep the GameBoy in a state file. A share
// of the cases, with small programs, runs the timed GameBoy instead, whose
// port re-arms after each byte with a random jitter. The listing must be
// what the interpreter's editing rules, modelled here from the rules alone,
// make of what was typed.
//
// The seed is printed; RAVLO_ROUND_TRIP_SEED=seed replays a run and
// RAVLO_ROUND_TRIP_CASES=n sets the number of cases (100 by default).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "editing_model.h"

namespace {

using namespace editing_model;

// The share of cases, in percent, on the timed GameBoy, and the -w they use.
constexpr int TimedPercent = 20;
constexpr const char* TimedWait = "6000";

uint64_t FromEnvironment(const char* name, uint64_t otherwise) {
    const char* text = getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

// Random programs.
class Generator {
public:
    // unended: the share of files, in percent, whose last line has no end.
    Generator(uint64_t seed, int unended) : random_(seed), unended_(unended) {}

    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(random_() % n); }
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }

    // A byte a line can hold: 14 to 127.
    char line_byte() {
        return static_cast<char>(14 + below(114));
    }

    std::string text(size_t length) {
        std::string t;
        for (size_t i = 0; i < length; i++) t += line_byte();
        return t;
    }

    std::string line_number() {
        if (!numbers_.empty() && chance(30)) {
            return std::to_string(numbers_[below(numbers_.size())]);  // replaced or deleted
        }
        const unsigned n = chance(10) ? (chance(50) ? 0u : 65535u) : static_cast<unsigned>(below(65536));
        numbers_.push_back(n);
        std::string digits = std::to_string(n);
        if (chance(5)) digits = "00" + digits;
        return digits;
    }

    std::string line(bool small) {
        const size_t kind = below(100);
        if (kind < 65) {  // a program line
            const std::string number = line_number();
            const std::string spaces(below(4), ' ');
            // Mostly short, some up to and past the line limit.
            const size_t room = LineLimit - std::min(LineLimit, number.size() + spaces.size());
            size_t length = !small && chance(15) ? room - std::min(room, below(3)) + below(20) : 1 + below(small ? 16 : 40);
            std::string body = text(length);
            if (!body.empty() && body[0] >= '0' && body[0] <= '9' && spaces.empty()) {
                body[0] = 'X';  // or it would make the number longer
            }
            return number + spaces + body;
        }
        if (kind < 75) return line_number() + std::string(below(3), ' ');  // a deletion
        if (kind < 80) {
            static const char* const News[] = {"new", "NEW", " New ", "nEw  "};
            return News[below(4)];
        }
        if (kind < 85) return std::to_string(65536 + below(900000)) + " TOO BIG";
        if (kind < 90) return "";
        return " " + text(1 + below(30));  // a command the interpreter refuses
    }

    // small: a few short lines.
    std::string program(bool small) {
        numbers_.clear();
        const size_t lines = below(small ? 6 : 30);
        const size_t ends = below(4);  // CR LF, LF, CR, a mixture
        std::string file;
        for (size_t i = 0; i < lines; i++) {
            file += line(small);
            const size_t end = ends == 3 ? below(3) : ends;
            file += end == 0 ? "\r\n" : end == 1 ? "\n" : "\r";
        }
        if (!file.empty() && chance(unended_)) {
            // no line end after the last line
            while (!file.empty() && (file.back() == '\n' || file.back() == '\r')) file.pop_back();
        }
        return file;
    }

    Flags flags() {
        Flags f;
        f.add_new = chance(60);
        f.add_save = chance(30);
        f.add_auto = chance(15);
        f.add_run = chance(30);
        return f;
    }

    template <typename T>
    void shuffle(std::vector<T>& v) {
        std::shuffle(v.begin(), v.end(), random_);
    }

private:
    std::mt19937_64 random_;
    int unended_;
    std::vector<unsigned> numbers_;
};

std::vector<std::string> FlagArgs(const Flags& f) {
    std::vector<std::string> args;
    if (f.add_new) args.push_back("-n");
    if (f.add_save) args.push_back("-s");
    if (f.add_auto) args.push_back("-a");
    if (f.add_run) args.push_back("-r");
    return args;
}

std::string Printable(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\n') out += "\\n\n";
        else if (c == '\r') out += "\\r";
        else if (b >= 32 && b < 127) out += c;
        else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += a + " ";
    return text;
}

void RoundTrips(int unended_percent) {
    const uint64_t seed = FromEnvironment("RAVLO_ROUND_TRIP_SEED", std::random_device{}());
    const uint64_t cases = FromEnvironment("RAVLO_ROUND_TRIP_CASES", 100);
    printf("round trips: seed %llu (RAVLO_ROUND_TRIP_SEED=%llu replays it)\n",
           static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    Generator gen(seed, unended_percent);
    const auto HasFailure = [] { return ::testing::Test::HasFailure(); };
    uint64_t run = 0, split = 0, timed = 0, bytes = 0, lost = 0, unended = 0;
    for (uint64_t n = 0; n < cases && !HasFailure(); n++, run++) {
        ScratchDir dir;
        // The timed GameBoy: it takes no clock pulse for 1 us after each
        // byte and up to 3 us more at random; with no time for the port's
        // accesses the gap after a byte is three spins of -w counts. The
        // spin's volatile counter goes through memory on every count, at
        // least 3 cycles (store-to-load forwarding) or 0.5 ns even at
        // 6 GHz: -w 6000 leaves at least 3 x 6000 x 0.5 ns = 9 us, over
        // twice the longest re-arm, on any machine (some 40 us where a
        // count takes 2.3 ns). A busy machine only spins slower.
        const bool timed_device = gen.chance(TimedPercent);
        timed += timed_device;
        const std::string wait = timed_device ? TimedWait : "1";
        const size_t downloads = 1 + gen.below(2);
        std::vector<std::string> files;
        std::vector<Flags> flags;
        for (size_t i = 0; i < downloads; i++) {
            files.push_back(gen.program(timed_device));
            flags.push_back(gen.flags());
            write_file(dir.file("p" + std::to_string(i) + ".bas"), files.back());
            const std::string& f = files.back();
            unended += !f.empty() && f.back() != '\n' && f.back() != '\r';
            bytes += f.size();
        }
        std::vector<std::string> device = {RAVLO_SIM_PATH, "--phase", std::to_string(gen.below(8)), "--ack-delay",
                                           std::to_string(1 + gen.below(5))};
        if (timed_device) {
            device.insert(device.end(), {"--port-ns", "0", "--rearm-us", "1", "--jitter-us", "3", "--seed",
                                         std::to_string(gen.below(1u << 30)), "--report"});
        } else {
            device.push_back("--ideal");
        }
        ModelGameBoy model;
        std::vector<std::vector<std::string>> command_lines;
        const bool in_runs_of_their_own = gen.chance(40);
        if (in_runs_of_their_own) {
            split++;
            // Each action a run of its own; the state file keeps the GameBoy,
            // which powers on again for every run.
            for (size_t i = 0; i <= downloads; i++) {
                std::vector<std::string> args = device;
                args.insert(args.end(), {"--state", dir.file("gameboy.state")});
                model.power_on();
                if (i < downloads) {
                    // The flags in any order, the spin count among them.
                    std::vector<std::string> options = FlagArgs(flags[i]);
                    gen.shuffle(options);
                    options.insert(options.begin() + static_cast<long>(gen.below(options.size() + 1)), {"-w", wait});
                    for (const char c : Typed(files[i], flags[i])) model.key(c);
                    args.insert(args.end(), options.begin(), options.end());
                    args.insert(args.end(), {"-d", "p" + std::to_string(i)});
                } else {
                    args.insert(args.end(), {"-w", wait, "-u", "out.txt"});
                }
                command_lines.push_back(args);
            }
        } else {
            // One command line, as users type it: the flags before the
            // download they first apply to, and they stay set.
            std::vector<std::string> args = device;
            args.insert(args.end(), {"-w", wait});
            Flags now;
            for (size_t i = 0; i < downloads; i++) {
                Flags wanted = flags[i];
                // flags once set stay set
                wanted.add_new |= now.add_new;
                wanted.add_save |= now.add_save;
                wanted.add_auto |= now.add_auto;
                wanted.add_run |= now.add_run;
                Flags added;
                added.add_new = wanted.add_new && !now.add_new;
                added.add_save = wanted.add_save && !now.add_save;
                added.add_auto = wanted.add_auto && !now.add_auto;
                added.add_run = wanted.add_run && !now.add_run;
                std::vector<std::string> options = FlagArgs(added);
                gen.shuffle(options);
                args.insert(args.end(), options.begin(), options.end());
                args.insert(args.end(), {"-d", "p" + std::to_string(i)});
                for (const char c : Typed(files[i], wanted)) model.key(c);
                now = wanted;
            }
            args.insert(args.end(), {"-u", "out.txt"});
            command_lines.push_back(args);
        }

        std::string trace;
        for (const auto& args : command_lines) {
            const ChildResult result = run_child(args, "", dir.path(), 120);
            trace += Joined(args) + "\n";
            ASSERT_EQ(result.status, 0) << trace << result.out << result.err;
            if (timed_device) {
                // The margin holds: no pulse came while the port re-armed.
                EXPECT_NE(result.err.find("ravlo-sim: pulses_missed 0\n"), std::string::npos) << trace << result.err;
            }
        }
        const std::string expected = model.listing();
        const std::string listing = read_file(dir.file("out.txt"));
        if (listing != expected) {
            std::string shown;
            for (size_t i = 0; i < files.size(); i++) {
                shown += "p" + std::to_string(i) + ".bas:\n" + Printable(files[i]) + "\n";
            }
            ADD_FAILURE() << "case " << n << " of seed " << seed << ":\n"
                          << trace << shown << "listing:\n" << Printable(listing) << "\nexpected:\n"
                          << Printable(expected);
            lost += expected.size() > listing.size() ? expected.size() - listing.size() : 0;
        }
    }
    printf("round trips: %llu cases (%llu in runs of their own, %llu on the timed GameBoy with re-arm jitter), "
           "%llu bytes downloaded, %llu files without a last line end, %llu bytes lost, %d failed\n",
           static_cast<unsigned long long>(run), static_cast<unsigned long long>(split),
           static_cast<unsigned long long>(timed),
           static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(unended),
           static_cast<unsigned long long>(lost), HasFailure() ? 1 : 0);
}

TEST(RoundTripProperty, ListingsFollowTheEditingRules) {
    RoundTrips(0);
}

// A last line without its line end is entered too: the download types a CR
// after it.
TEST(RoundTripProperty, ALastLineWithoutItsEndIsEntered) {
    RoundTrips(40);
}

}  // namespace
