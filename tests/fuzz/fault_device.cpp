#include "fault_device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <vector>

#include "actions/actions.h"
#include "actions/device_line.h"
#include "actions/typing.h"
#include "fuzz_check.h"
#include "link/port.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t Base = 0x378;
constexpr uint8_t Idle = 0x80;
constexpr uint8_t Ack = 0x01;
constexpr uint8_t Attention = 0x40;
constexpr uint8_t Cr = 13;
constexpr uint8_t Backspace = 8;
constexpr int Escape = 27;

struct Exchange {
    uint8_t sent = 0;
    uint8_t received = 0;
    int pulses = 0;
};

// The input, read a byte at a time; once it is used up, a generator seeded
// by all of it goes on.
class Source {
public:
    Source(const uint8_t* data, size_t size) : data_(data), size_(size) {
        for (size_t i = 0; i < size; i++) {
            state_ = (state_ ^ data[i]) * 1099511628211ull;
        }
    }
    uint8_t next() {
        if (position_ < size_) {
            return data_[position_++];
        }
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint8_t>(state_ >> 56);
    }
    std::string text(size_t length) {
        std::string t;
        for (size_t i = 0; i < length; i++) {
            t += static_cast<char>(next());
        }
        return t;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    uint64_t state_ = 14695981039346656037ull;
};

// The most exchanges an action left with ESC makes to rub out its line: the
// device falls quiet, then a line's worth of backspaces, each waited for.
constexpr uint64_t RubOutMost = RubOutQuietBound + uint64_t{255} * (RubOutAckBound + 1);

// A wait that goes on past ESC: the exchange that would be one too many.
struct WaitOutlivedEscape : std::runtime_error {
    WaitOutlivedEscape() : std::runtime_error("a wait went on after ESC") {}
};

struct FaultyDevice {
    Source* source = nullptr;
    int fault_rate = 0;  // out of 64
    int ack_delay = 0;
    std::string listing;

    // Keys: (exchanges after which it is there, code); ESC last.
    std::deque<std::pair<uint64_t, int>> keys;
    uint64_t escape_after = 0;
    uint64_t escape_ready_at = 0;
    uint64_t escape_read_at = 0;  // the exchanges made when ESC was read; 0 before

    std::vector<Exchange> log;
    Exchange current;
    int status_reads = 0;
    uint8_t answer = Idle;
    std::deque<uint8_t> outbox;
    std::string line;
    size_t faults = 0;
    bool armed = false;  // counting exchanges
    bool read_without_key = false;  // getch was called with no key waiting

    void reset() {
        keys.clear();
        log.clear();
        current = {};
        status_reads = 0;
        answer = Idle;
        outbox.clear();
        line.clear();
        faults = 0;
        armed = false;
        read_without_key = false;
        escape_ready_at = 0;
        escape_read_at = 0;
    }

    void later(uint8_t byte) {
        for (int i = 0; i < ack_delay; i++) {
            outbox.push_back(Idle);
        }
        outbox.push_back(byte);
    }

    // What the interpreter does with a byte it received.
    void take(uint8_t byte) {
        if (byte == Idle) {
            return;
        }
        if (byte == Attention) {
            later(Ack);
            later(Ack);
            return;
        }
        if (byte >= Cr && byte <= 127) {
            outbox.push_back(byte);  // the echo
        }
        later(Ack);
        if (byte == Cr) {
            if (line == "list") {
                for (const char c : listing) {
                    outbox.push_back(static_cast<uint8_t>(c));
                }
            }
            for (const char c : std::string("Ok\r")) {
                outbox.push_back(static_cast<uint8_t>(c));
            }
            line.clear();
        } else if (line.size() < 255) {
            line += static_cast<char>(byte);
        }
    }

    // The byte the device shifts out in the exchange that starts now.
    uint8_t next_answer() {
        uint8_t cooperative = Idle;
        if (!outbox.empty()) {
            cooperative = outbox.front();
            outbox.pop_front();
        }
        if (static_cast<int>(source->next() & 63) >= fault_rate) {
            return cooperative;
        }
        faults++;
        const uint8_t kind = source->next();
        const uint8_t value = source->next();
        switch (kind % 8) {
        case 0: return value;                                // garbage
        case 1: return Ack;                                  // an acknowledgement nobody asked for
        case 2: return static_cast<uint8_t>(0x81 | value);   // above 80h
        case 3: outbox.push_front(cooperative); return Idle; // late
        case 4: return Idle;                                 // missing: the answer is lost
        case 5: return Cr;
        case 6: return 'O';
        default: return static_cast<uint8_t>(value & 0x7F);  // a plausible character
        }
    }

    void end_exchange() {
        log.push_back(current);
        take(current.sent);
        current = {};
        // ESC counts from the exchange at which it is the next key to read.
        if (escape_ready_at == 0 && keys.size() == 1 && keys.front().first <= log.size()) {
            escape_ready_at = log.size();
        }
        // After ESC only the rub-out of the line goes on, within its bounds.
        if (escape_ready_at != 0 && log.size() > escape_ready_at + 2 + RubOutMost) {
            throw WaitOutlivedEscape();
        }
    }
};

FaultyDevice Device;

bool KeyReady() {
    return !Device.keys.empty() && Device.keys.front().first <= Device.log.size();
}

std::string Show(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 32 && b < 127) {
            text += c;
        } else {
            text += "\\x" + std::to_string(b) + " ";
        }
    }
    return text;
}

// The bytes a download types, from the rules: "new" and CR first, the
// file's bytes 13 to 127 (a line feed that does not follow a CR as a CR),
// then "save", "auto" and "run" with their CRs.
std::string TypedForDownload(const std::string& file, int flags) {
    std::string typed = flags & 1 ? "new\r" : "";
    int previous = -1;
    for (const char ch : file) {
        const int b = static_cast<unsigned char>(ch);
        if (b == 10 && previous != 13) {
            typed += '\r';
        } else if (b >= 13 && b <= 127) {
            typed += ch;
        }
        previous = b;
    }
    if (flags & 2) typed += "save\r";
    if (flags & 4) typed += "auto\r";
    if (flags & 8) typed += "run\r";
    return typed;
}

// Finds the end of a lock that starts at exchange from: the attention byte,
// its acknowledgement (which may come in its own exchange) and the ready
// answer in a later one. A lock that sees lost framing while it waits for
// them starts again with the framing pulse. True with ready, the exchange
// of that answer.
bool FindLock(const std::vector<Exchange>& log, size_t from, size_t& ready) {
    size_t i = from;
    for (;;) {
        while (i < log.size() && !(log[i].sent == Attention && log[i].pulses == 8)) {
            i++;
        }
        int acks = 0;
        size_t k = i;
        for (; k < log.size(); k++) {
            if (k > i && log[k].pulses == 9) {
                break;  // the lock starts again
            }
            if (log[k].received == Ack && (acks == 0 || k > i)) {
                if (++acks == 2) {
                    ready = k;
                    return true;
                }
            }
        }
        if (k >= log.size()) {
            ready = k;
            return false;
        }
        i = k;
    }
}

// Lost framing, as the waits for an acknowledgement see it: a byte above
// 80h received in one of the exchanges from..to (excluded).
bool LostBetween(const std::vector<Exchange>& log, size_t from, size_t to) {
    for (size_t k = from; k < to && k < log.size(); k++) {
        if (log[k].received > Idle) {
            return true;
        }
    }
    return false;
}

// A download's typing, from the rules, with locks again after lost
// framing: the bytes typed after each lock go on where the last left off
// (the byte whose wait saw it is not typed again), each sent once and after
// an acknowledgement of the one before in the same lock; between them, the
// backspaces that rub out the device's line. After the file, a
// download with "new" that relocked or heard a control code lists the
// program back and mends it: what it types then is not checked here.
struct DownloadTyping {
    size_t count = 0;     // bytes of typed sent
    size_t relocks = 0;   // locks again, each with its message
    bool mended = false;  // the check after the file ran
};

DownloadTyping CheckDownloadTyping(const std::vector<Exchange>& log, size_t start, const std::string& typed,
                                   size_t file_end, bool add_new) {
    DownloadTyping t;
    size_t previous = start;
    bool first = true;
    bool amiss = false;
    size_t rubbed = 0;
    for (size_t i = start; i < log.size(); i++) {
        if (log[i].pulses == 9) {
            FUZZ_CHECK(t.mended || LostBetween(log, previous, i), "locked again without lost framing");
            t.relocks++;
            size_t ready = 0;
            if (!FindLock(log, i, ready)) {
                break;
            }
            i = ready;
            previous = ready;
            first = true;
            continue;
        }
        const int r = log[i].received;
        if (r != Idle && r != Ack && r < 32 && r != 8 && r != Cr) {
            amiss = true;
        }
        if (!t.mended && t.count == file_end && add_new && (t.relocks > 0 || amiss)) {
            t.mended = true;
        }
        if (log[i].sent == Idle) {
            continue;
        }
        FUZZ_CHECK(log[i].pulses == 8, "a typed byte with the framing pulse");
        if (log[i].sent == Backspace) {
            // A relock rubs out the line the device was building; a file
            // sends no byte below 13.
            FUZZ_CHECK(t.relocks > 0 && ++rubbed <= 255 * t.relocks, "a backspace typed where no relock was");
            continue;
        }
        if (t.mended) {
            continue;
        }
        FUZZ_CHECK(t.count < typed.size(), "more bytes typed than there are");
        if (t.count >= typed.size()) {
            return t;
        }
        FUZZ_CHECK(log[i].sent == static_cast<uint8_t>(typed[t.count]),
                   "typed " + std::to_string(log[i].sent) + " where " + std::to_string(typed[t.count] & 255) +
                       " was due, at byte " + std::to_string(t.count));
        if (!first) {
            bool acknowledged = false;
            for (size_t k = previous; k < i; k++) {
                acknowledged = acknowledged || log[k].received == Ack;
            }
            FUZZ_CHECK(acknowledged,
                       "byte " + std::to_string(t.count) + " typed before the one before it was acknowledged");
        }
        first = false;
        previous = i;
        t.count++;
    }
    return t;
}

// Checks the bytes typed after the lock against typed: sent once each, in
// order, each after an acknowledgement of the one before; returns how many.
size_t CheckTyping(const std::vector<Exchange>& log, size_t start, const std::string& typed) {
    size_t count = 0;
    size_t previous = start;
    bool first = true;
    for (size_t i = start; i < log.size(); i++) {
        if (log[i].sent == Idle) {
            continue;
        }
        FUZZ_CHECK(log[i].pulses == 8, "a typed byte with the framing pulse");
        FUZZ_CHECK(count < typed.size(), "more bytes typed than there are");
        if (count >= typed.size()) {
            return count;
        }
        FUZZ_CHECK(log[i].sent == static_cast<uint8_t>(typed[count]),
                   "typed " + std::to_string(log[i].sent) + " where " + std::to_string(typed[count] & 255) +
                       " was due, at byte " + std::to_string(count));
        if (!first) {
            bool acknowledged = false;
            for (size_t k = previous; k < i; k++) {
                acknowledged = acknowledged || log[k].received == Ack;
            }
            FUZZ_CHECK(acknowledged, "byte " + std::to_string(count) + " typed before the one before it was acknowledged");
        }
        first = false;
        previous = i;
        count++;
    }
    return count;
}

// The upload file from the rules, given every exchange: after the CR that
// ends "list", everything up to and including the first 13 received is
// skipped; then each byte but 80h, 01h and 02h is written, a CR with a line
// feed after it, until an "O" that follows a 13 (the end of line just
// skipped counts as one). Sets ended when that "O" came; a byte above 80h
// or a 0, or a listing whose first byte is no digit, is lost framing, and
// ends it (lost).
std::string UploadModel(const std::vector<Exchange>& log, size_t start, bool& ended, size_t& end_exchange,
                        bool& lost) {
    ended = false;
    lost = false;
    size_t i = start;
    while (i < log.size() && log[i].sent != Cr) {
        i++;
    }
    i++;  // the CR after "list" is not waited for
    // The wait for the command's line end takes a byte above 80h as lost
    // framing: what comes before the line end is the echo of a command.
    while (i < log.size() && log[i].received != Cr) {
        if (log[i].received > Idle) {
            lost = true;
            return "";
        }
        i++;
    }
    i++;
    std::string file;
    int olda = Cr;
    for (; i < log.size(); i++) {
        const int a = log[i].received;
        if (olda == Cr && a == 'O') {
            ended = true;
            end_exchange = i;
            return file;
        }
        if (a > Idle || a == 0 || (file.empty() && a != Idle && a != 1 && a != 2 && (a < '0' || a > '9'))) {
            lost = true;  // lost framing: the upload ends, what came stays
            return file;
        }
        if (a != Idle) {
            olda = a;
        }
        if (a != Idle && a != 1 && a != 2) {
            file += static_cast<char>(a);
            if (a == Cr) {
                file += '\n';
            }
        }
    }
    return file;
}

// What terminal mode shows, from the rules, given every exchange: while
// connected, each byte but 80h and 0 to 7 (13 as a line end); a byte above
// 80h ends the connection after it is shown, and the lock starts again. A
// run of one of 40h, 20h, 10h and 08h (the idle byte shifted) shows only
// once another byte ends it: a byte above 80h or ESC drops it.
std::string TerminalModel(const std::vector<Exchange>& log, std::string& sent_keys) {
    std::string shown = "Press ESC to exit.\nTrying to contact GameBoy....\n";
    size_t i = 0;
    size_t ready = 0;
    // Terminal mode ends only by ESC, seen in the pass of the log's last
    // exchange: a ready answer there is not taken up.
    while (FindLock(log, i, ready) && ready + 1 < log.size()) {
        shown += "Terminal mode.\n";
        std::string held;
        for (i = ready + 1; i < log.size(); i++) {
            const int a = log[i].received;
            if (log[i].sent != Idle) {
                sent_keys += static_cast<char>(log[i].sent);
            }
            const bool shifted_idle = a == 0x40 || a == 0x20 || a == 0x10 || a == 0x08;
            if (a > Idle) {
                held.clear();
                shown += static_cast<char>(a);
            } else if (shifted_idle) {
                if (!held.empty() && held[0] != static_cast<char>(a)) {
                    shown += held;
                    held.clear();
                }
                held += static_cast<char>(a);
            } else {
                shown += held;
                held.clear();
                if (a != Idle && a >= 8) {
                    shown += a == Cr ? '\n' : static_cast<char>(a);
                }
            }
            if (a > Idle && i + 1 < log.size()) {
                shown += "\nSerial lock lost.\nTrying to contact GameBoy....\n";
                i++;
                break;
            }
        }
    }
    return shown;
}

// What an action did after ESC, from the rules: nothing but idle bytes
// until the device has sent RubOutQuietIdle of them in a row, then
// backspaces, at most as many as the line holds, each after the
// acknowledgement of the one before, none waiting longer than its bound.
void CheckRubOut(const std::vector<Exchange>& tail) {
    int quiet = 0;
    int backspaces = 0;
    size_t since = 0;  // exchanges since the last backspace
    bool acknowledged = true;
    for (const Exchange& e : tail) {
        FUZZ_CHECK(e.pulses == 8, "the rub-out after ESC with the framing pulse");
        FUZZ_CHECK(e.sent == Idle || e.sent == Backspace, "after ESC, " + std::to_string(e.sent) + " typed");
        if (e.sent == Backspace) {
            FUZZ_CHECK(quiet >= RubOutQuietIdle, "a backspace after ESC before the device fell quiet");
            FUZZ_CHECK(acknowledged, "a backspace after ESC before the one before it was acknowledged");
            FUZZ_CHECK(++backspaces <= 255, "more backspaces after ESC than a line holds");
            since = 0;
            acknowledged = false;
        } else {
            since++;
            FUZZ_CHECK(backspaces == 0 || since <= static_cast<size_t>(RubOutAckBound),
                       "a backspace after ESC waited past its bound");
        }
        if (backspaces == 0) {
            quiet = e.received == Idle ? quiet + 1 : 0;
        }
        acknowledged = acknowledged || e.received == Ack;
    }
    FUZZ_CHECK(backspaces > 0 || tail.size() <= static_cast<size_t>(RubOutQuietBound),
               "the device's quiet was awaited past its bound after ESC");
}

bool IsSubsequence(const std::string& part, const std::string& whole) {
    size_t k = 0;
    for (size_t i = 0; i < whole.size() && k < part.size(); i++) {
        k += whole[i] == part[k];
    }
    return k == part.size();
}

}  // namespace

void platform_start(int*, char***) {}

void port_write(uint16_t address, uint8_t value) {
    if (!Device.armed) {
        return;
    }
    if (address == Base) {
        Device.current.sent = static_cast<uint8_t>((Device.current.sent << 1) | (value & 1));
    } else if (address == Base + 2 && value == 1) {
        Device.current.pulses++;
    }
}

uint8_t port_read(uint16_t address) {
    if (address != Base + 1 || !Device.armed) {
        return 0xFF;
    }
    if (Device.status_reads == 0) {
        Device.answer = Device.next_answer();
        Device.current.received = Device.answer;
    }
    const bool bit = (Device.answer >> (7 - Device.status_reads)) & 1;
    if (++Device.status_reads == 8) {
        Device.status_reads = 0;
        Device.end_exchange();
    }
    // The cable's status inputs other than /ACK read as pulled up.
    return static_cast<uint8_t>(0x3F | (bit ? 0x40 : 0));
}

uint16_t parallel_port_base(int n) {
    return n == 1 ? Base : 0;
}

// The device's time: each look at the clock is a microsecond later, so that
// runs stay repeatable and a long wait still reaches its hint.
uint64_t monotonic_ns() {
    static uint64_t now_ns = 0;
    return now_ns += 1000;
}

// A device that takes every pulse at once.
bool device_timing(uint64_t* rearm_ns, uint64_t* access_ns) {
    *rearm_ns = 0;
    *access_ns = 0;
    return true;
}

// No signals here: nothing is ever held.
void hold_ending_signals(bool) {}

bool ending_signal_came() {
    return false;
}

int kbhit() {
    return KeyReady() ? 1 : 0;
}

int getch() {
    if (!KeyReady()) {
        // Nothing typed: a real getch would wait for ever, and no action of
        // the program calls it without kbhit first. Checked once the action
        // is over and its streams are the process's own again.
        Device.read_without_key = true;
        return Escape;
    }
    const int key = Device.keys.front().second;
    Device.keys.pop_front();
    if (key == Escape) {
        Device.escape_read_at = Device.log.size();
    }
    return key;
}

// Input: action and flags, fault rate, ESC's exchange, acknowledgement
// delay, the text (file, listing or keys) and its length, then the faults.
WireCaseReport run_wire_case(const uint8_t* data, size_t size) {
    Source source(data, size);
    WireCaseReport report;
    const uint8_t head = source.next();
    report.action = head % 3;
    const int flags = (head >> 2) & 15;
    Device.reset();
    Device.source = &source;
    Device.fault_rate = source.next() % 33;
    Device.escape_after = 1 + (source.next() | (source.next() << 8)) % 3000;
    Device.ack_delay = source.next() % 6;
    const std::string text = source.text(source.next());
    Device.listing = report.action == 1 ? text : "10 PRINT\r";

    // The keys of terminal mode, at exchanges spread before ESC; then ESC.
    if (report.action == 2) {
        for (size_t i = 0; i < text.size(); i++) {
            const int key = static_cast<unsigned char>(text[i]);
            if (key != Escape) {
                Device.keys.push_back({Device.escape_after * i / (text.size() + 1), key});
            }
        }
    }
    Device.keys.push_back({Device.escape_after, Escape});

    AddNew = flags & 1;
    AddSave = (flags >> 1) & 1;
    AddAuto = (flags >> 2) & 1;
    AddRun = (flags >> 3) & 1;
    WaitDelay = 1;
    data_port = 0;
    // The device's line is empty at the start of each case, and known so:
    // each action types only its own bytes and their rubbing out.
    LineTyped = 0;

    FILE* saved_stdout = stdout;
    FILE* saved_stderr = stderr;
    char* printed = nullptr;
    size_t printed_size = 0;
    char* said = nullptr;
    size_t said_size = 0;
    stdout = open_memstream(&printed, &printed_size);
    stderr = open_memstream(&said, &said_size);
    FILE* fp = tmpfile();
    // The download's file ends with a line end, so that what follows its
    // last line does not depend on how an unended last line is typed (the
    // round trips test that).
    const std::string file = text + "\r";
    if (report.action == 0) {
        fwrite(file.data(), 1, file.size(), fp);
        rewind(fp);
    }
    bool outlived = false;
    try {
        SetInitPort();
        Device.armed = true;
        if (report.action == 0) {
            report.status = DownloadFile(fp, "wire.bas");
        } else if (report.action == 1) {
            report.status = UploadFile(fp, "wire.bas", false);
        } else {
            TerminalMode();
        }
    } catch (const WaitOutlivedEscape&) {
        outlived = true;
    }
    Device.armed = false;
    fclose(stdout);
    stdout = saved_stdout;
    fclose(stderr);
    stderr = saved_stderr;
    std::string out(printed, printed_size);
    free(printed);
    report.said.assign(said, said_size);
    free(said);
    fflush(fp);
    rewind(fp);
    std::string written;
    for (int c; (c = fgetc(fp)) != EOF;) {
        written += static_cast<char>(c);
    }
    fclose(fp);
    AddNew = AddSave = AddAuto = AddRun = 0;

    // What came after ESC was read is the rub-out; the action's own rules
    // hold for what came before.
    const size_t cut = Device.escape_read_at != 0 ? Device.escape_read_at : Device.log.size();
    const std::vector<Exchange> log(Device.log.begin(), Device.log.begin() + static_cast<ptrdiff_t>(cut));
    const std::vector<Exchange> tail(Device.log.begin() + static_cast<ptrdiff_t>(cut), Device.log.end());
    report.exchanges = Device.log.size();
    report.faults = Device.faults;
    report.ended_by_escape = Device.keys.empty();
    FUZZ_CHECK(!outlived, "a wait went on past ESC, after " + std::to_string(log.size()) + " exchanges");
    FUZZ_CHECK(!Device.read_without_key, "getch with no key waiting");
    FUZZ_CHECK(Device.status_reads == 0, "an exchange left half done");
    if (report.action == 2) {
        FUZZ_CHECK(tail.empty(), "terminal mode went on after ESC");
    } else {
        CheckRubOut(tail);
    }

    const std::string port = "Parallel port 1 is located at 378h.\n";
    const std::string contact = "Press ESC to exit.\nTrying to contact GameBoy....\n";
    size_t ready = 0;
    // The lock ended when the ready answer came and no ESC was read in its
    // pass: exchanges followed, or ESC is still waiting.
    const bool locked = FindLock(log, 0, ready) && (ready + 1 < log.size() || !report.ended_by_escape);
    const size_t start = locked ? ready + 1 : log.size();
    const std::string begun = report.action == 0 ? "Downloading file...\n" : "Uploading file...\n";
    if (report.action == 0) {
        const std::string typed = TypedForDownload(file, flags);
        const size_t file_end = TypedForDownload(file, flags & 1).size();
        const DownloadTyping t = CheckDownloadTyping(log, start, typed, file_end, flags & 1);
        report.bytes_expected = typed.size();
        report.bytes_done = t.count;
        report.mended = t.mended;
        report.completed = t.count == typed.size();
        FUZZ_CHECK(report.completed || report.ended_by_escape || t.mended || t.relocks > 0,
                   "the download stopped early without ESC");
        FUZZ_CHECK(written == file, "the download changed its own file");
        std::string relocked;
        for (size_t k = 0; k < t.relocks; k++) {
            relocked += "\nSerial lock lost.\nTrying to contact GameBoy....\n";
        }
        FUZZ_CHECK(out == port + contact + (locked ? begun + relocked : ""), "the download printed " + Show(out));
    } else if (report.action == 1) {
        const size_t typed = CheckTyping(log, start, "list\r");
        bool ended = false;
        size_t end_exchange = 0;
        bool lost_in_listing = false;
        const std::string expected = typed == 5 ? UploadModel(log, start, ended, end_exchange, lost_in_listing) : "";
        report.bytes_expected = expected.size();
        // what the file holds of the listing, as far as it agrees
        while (report.bytes_done < std::min(written.size(), expected.size()) &&
               written[report.bytes_done] == expected[report.bytes_done]) {
            report.bytes_done++;
        }
        report.completed = ended;
        FUZZ_CHECK(written == expected, "the upload wrote " + Show(written) + " where the listing rules give " +
                                            Show(expected));
        FUZZ_CHECK(!ended || end_exchange + 1 == log.size(), "the upload went on after the listing's end");
        // Lost framing while "list" is typed ends the upload: its file
        // cannot be written again from the start here.
        const bool lost = (typed < 5 && LostBetween(log, start, log.size())) || lost_in_listing;
        FUZZ_CHECK(ended || report.ended_by_escape || lost, "the upload stopped early without ESC");
        FUZZ_CHECK(out == port + contact + (locked ? begun : ""), "the upload printed " + Show(out));
    } else {
        std::string sent_keys;
        const std::string shown = TerminalModel(log, sent_keys);
        FUZZ_CHECK(out == port + shown, "terminal mode printed " + Show(out) + " where the rules give " +
                                            Show(port + shown));
        std::string typed_keys;
        for (const char c : text) {
            if (c != Escape) typed_keys += c;
        }
        FUZZ_CHECK(IsSubsequence(sent_keys, typed_keys), "terminal mode sent keys nobody typed: " + Show(sent_keys));
        FUZZ_CHECK(report.ended_by_escape, "terminal mode ended without ESC");
    }
    return report;
}

// The files here are regular ones: a byte is always ready.
int read_file_byte(FILE* fp) {
    return fgetc(fp);
}

// Standard error is never a terminal here: no progress line is drawn, and
// the file's size plays no part.
bool error_stream_is_terminal() {
    return false;
}

void error_line_showing(bool) {}

void end_error_line() {}

long long regular_file_size(FILE*) {
    return -1;
}

bool download_file_changed(FILE*) {
    return false;
}

void parallel_port_missing_advice(int) {}
