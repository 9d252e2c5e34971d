#include "virtual_pc.h"

#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "gameboy/gameboy.h"
#include "gameboy/machine.h"
#include "gameboy/parallel_cable.h"
#include "gameboy/state_file.h"
#include "gameboy/vcd_trace.h"
#include "screenshot.h"
#include "transcript_file.h"
#include "platform/platform.h"
#include "platform/ending_signals.h"

namespace {

// While lines arrive the state file is written at most this often; a line
// not yet in it is written at the next chance after that, at exit, or at a
// signal that ends the program.
constexpr uint64_t SaveIntervalNs = 1000000000;
// Exchanges between two looks at the clock while a line waits to be saved.
constexpr uint32_t ExchangesPerClockCheck = 64;

struct VirtualPc {
    VirtualPcOptions options;
    gameboy::Machine machine;
    std::unique_ptr<gameboy::VcdTrace> trace;
    gameboy::StateFile state;
    uint64_t port_operations = 0;
    uint64_t port_ns = 0;        // how long one register access takes
    bool stamped = false;        // whether accesses carry their times
    size_t keys_at_last_look = 0;
    bool unsaved = false;        // a finished line is not in the state file yet
    uint64_t last_save_ns = 0;
    uint32_t exchanges_unsaved = 0;
    int keylog = -1;             // open from power-on, written when the machine goes off
    FILE* screenshot = nullptr;  // the same
    TranscriptFile transcript;   // written as the interpreter prints
    bool failed = false;         // a state file, trace, key log, screenshot or transcript could not be written
};

VirtualPc* Pc = nullptr;

// The device's memory changes only inside a port operation (the cable
// clocks the device, whose interpreter takes the keys), and a save reads it.
// While Busy is set an ending signal only leaves its number in Deferred,
// and the port operation ends the program for it when it is done; at any
// other moment the handler itself writes the files, reading a memory that
// nothing changes meanwhile. Both are written only by this thread, so a
// compiler fence orders them against the device's own writes.
volatile sig_atomic_t Busy = 0;
volatile sig_atomic_t Deferred = 0;
volatile sig_atomic_t Ending = 0;

// Writes text to standard error: safe in a signal handler.
void Say(const char* text) {
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t written = write(STDERR_FILENO, text, left);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        text += written;
        left -= static_cast<size_t>(written);
    }
}

[[noreturn]] void Fail(const std::string& message) {
    fprintf(stderr, "ravlo-sim: %s\n", message.c_str());
    exit(1);
}

// Writes the state file now; false, with the message given, when it cannot.
// Safe in a signal handler.
bool SaveState() {
    if (Pc == nullptr || !Pc->machine.device || !Pc->state.is_open()) {
        return true;
    }
    Pc->unsaved = false;
    Pc->exchanges_unsaved = 0;
    Pc->last_save_ns = monotonic_ns();
    if (Pc->state.save(Pc->machine.device->memory())) {
        return true;
    }
    Say("ravlo-sim: ");
    Say(Pc->state.error());
    Say("\n");
    Pc->failed = true;
    return false;
}

// The probes, one "name value" a line.
void Report() {
    const gameboy::GameBoy& device = *Pc->machine.device;
    fprintf(stderr, "ravlo-sim: exchanges %llu\n", static_cast<unsigned long long>(device.exchanges()));
    fprintf(stderr, "ravlo-sim: pulses_missed %llu\n", static_cast<unsigned long long>(device.pulses_missed()));
    fprintf(stderr, "ravlo-sim: timing_violations %llu\n",
            static_cast<unsigned long long>(device.timing_violations()));
    fprintf(stderr, "ravlo-sim: busy_rearms %llu\n", static_cast<unsigned long long>(device.busy_rearms()));
    fprintf(stderr, "ravlo-sim: busy_slips %llu\n", static_cast<unsigned long long>(device.busy_slips()));
}

// Opens a file that is written at exit, so that one that cannot be written
// is found before the program starts.
FILE* OpenAtPowerOn(const char* option, const std::string& path, const char* what) {
    const int fd = create_file_descriptor(path.c_str());
    FILE* fp = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (fp == nullptr && fd >= 0) {
        close(fd);
    }
    if (fp == nullptr) {
        Fail(std::string(option) + ": cannot write the " + what + " '" + path + "': " + strerror(errno));
    }
    return fp;
}

void CloseScreenshot() {
    if (Pc->screenshot == nullptr) {
        return;
    }
    const bool written = write_screenshot(Pc->screenshot, Pc->machine.device->screen());
    if (fclose(Pc->screenshot) != 0 || !written) {
        fprintf(stderr, "ravlo-sim: cannot write the screenshot '%s'\n", Pc->options.screenshot_path.c_str());
        Pc->failed = true;
    }
    Pc->screenshot = nullptr;
}

// Writes the keys the device took to the key log and closes it; false, with
// the message given, when they could not all be written. Safe in a signal
// handler.
bool CloseKeylog() {
    if (Pc == nullptr || Pc->keylog < 0) {
        return true;
    }
    const std::string& keys = Pc->machine.device->keys_buffered();
    const char* bytes = keys.data();
    size_t left = keys.size();
    bool written = true;
    while (left > 0 && written) {
        const ssize_t n = write(Pc->keylog, bytes, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        if (written) {
            bytes += n;
            left -= static_cast<size_t>(n);
        }
    }
    written = close(Pc->keylog) == 0 && written;
    Pc->keylog = -1;
    if (!written) {
        Say("ravlo-sim: cannot write the key log '");
        Say(Pc->options.keylog_path.c_str());
        Say("': ");
        Say(error_text_in_handler(errno));
        Say("\n");
        Pc->failed = true;
    }
    return written;
}

bool CloseTrace() {
    if (Pc == nullptr || !Pc->trace) {
        return true;
    }
    Pc->machine.cable->trace_to(nullptr);
    const bool written = Pc->trace->close();
    Pc->trace.reset();
    if (!written) {
        fprintf(stderr, "ravlo-sim: cannot write the trace file '%s': %s\n", Pc->options.trace_path.c_str(),
                strerror(errno));
        Pc->failed = true;
    }
    return written;
}

// What a signal that ends the program leaves behind: the state file and the
// key log (the trace's buffer is the C library's and stays unwritten).
void KeepForSignal() {
    if (Ending) {
        return;
    }
    Ending = 1;
    SaveState();
    CloseKeylog();
    if (Pc != nullptr) {
        Pc->transcript.flush();
    }
    if (Pc != nullptr) {
        Pc->state.close();
    }
}

void OnEndingSignal(int signal_number);

// Hands the signal on to what it would have done without this program: the
// disposition each had before (the console's own, which restores the
// terminal, or the default) ends the program.
void PassOn(int signal_number) {
    pass_ending_signal_on(OnEndingSignal, signal_number);
}

// The ending signals are caught so that the state file and the key log are
// written first.
void OnEndingSignal(int signal_number) {
    const int saved_errno = errno;
    if (Busy) {
        Deferred = signal_number;
    } else {
        KeepForSignal();
        // Blocked while this handler runs: it arrives as the handler returns.
        PassOn(signal_number);
    }
    errno = saved_errno;
}

// Marks a port operation or a save (the memory may change or is being read),
// or the transcript's close (the handler would write it too).
// Sections may nest; the outermost one ends the program for a signal that
// came meanwhile, still marked busy while it writes the files, so that a
// second signal waits for it.
class BusySection {
public:
    BusySection() {
        Busy = Busy + 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~BusySection() {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (Busy == 1 && Deferred != 0) {
            const int signal_number = Deferred;
            Deferred = 0;
            KeepForSignal();
            Busy = 0;
            PassOn(signal_number);
            return;
        }
        Busy = Busy - 1;
    }
    BusySection(const BusySection&) = delete;
    BusySection& operator=(const BusySection&) = delete;
};

// The handler flushes the transcript too: closing it is a busy section, so
// that a signal meanwhile waits and then finds it closed, rather than
// writing again what this flush writes or writing to a closed descriptor.
void CloseTranscript() {
    bool written = true;
    {
        const BusySection busy;
        if (!Pc->transcript.is_open()) {
            return;
        }
        Pc->machine.device->transcript_to(nullptr);
        written = Pc->transcript.close();
    }
    if (!written) {
        fprintf(stderr, "ravlo-sim: cannot write the transcript '%s'\n", Pc->options.transcript_path.c_str());
        Pc->failed = true;
    }
}

// What the GameBoy shows when the PC is done with it.
void ShowScreen() {
    CloseTranscript();
    CloseScreenshot();
    if (Pc->options.show_screen) {
        fflush(stdout);
        fputs(Pc->machine.device->screen().framed().c_str(), stderr);
        Pc->options.show_screen = false;
    }
}

// At exit: the GameBoy's memory, the key log and the trace are written out.
// It runs after the console has put the terminal back, so that a file that
// could not be written can still end the program with status 1.
void PowerOff() {
    if (Pc == nullptr || !Pc->machine.device) {
        return;
    }
    {
        BusySection busy;
        // The cable is quiet now; the GameBoy goes on with what it has.
        Pc->machine.device->run_while_cable_quiet();
        SaveState();
        CloseKeylog();
        Pc->state.close();
    }
    CloseTrace();
    ShowScreen();
    if (Pc->options.report) {
        Report();
    }
    if (Pc->failed) {
        fflush(nullptr);
        _exit(1);
    }
}

// The time of a register access: the access takes the port's time, a busy
// wait as long as a real port's access, and takes effect at its end.
uint64_t AccessTime() {
    if (!Pc->stamped) {
        return 0;
    }
    uint64_t now = monotonic_ns();
    if (Pc->port_ns != 0) {
        const uint64_t end = now + Pc->port_ns;
        do {
            now = monotonic_ns();
        } while (now < end);
    }
    return now;
}

// Watches the exchanges while there is a state file or a transcript. A line
// the interpreter has just finished may have changed its memory: the state
// file follows it at most once a second. What the interpreter printed goes
// into the transcript soon after.
void AfterExchange(uint8_t /*received*/, uint8_t /*next*/) {
    Pc->transcript.flush_if_due();
    if (!Pc->state.is_open()) {
        return;
    }
    const std::string& keys = Pc->machine.device->keys_interpreted();
    if (keys.size() != Pc->keys_at_last_look) {
        Pc->keys_at_last_look = keys.size();
        if (keys.back() == '\r' && !Pc->unsaved) {
            Pc->unsaved = true;
            Pc->exchanges_unsaved = ExchangesPerClockCheck - 1;  // look at the clock at once
        }
    }
    if (Pc->unsaved && ++Pc->exchanges_unsaved >= ExchangesPerClockCheck) {
        Pc->exchanges_unsaved = 0;
        if (monotonic_ns() - Pc->last_save_ns >= SaveIntervalNs) {
            SaveState();
        }
    }
}

}  // namespace

void virtual_pc_power_on(const VirtualPcOptions& options) {
    static VirtualPc pc;
    if (Pc == nullptr) {
        atexit(PowerOff);
    } else if (pc.machine.device) {
        CloseKeylog();
        CloseTrace();
        ShowScreen();
    }
    Pc = &pc;
    pc.state.close();
    pc.machine.cable.reset();
    pc.machine.device.reset();
    pc.trace.reset();
    pc.options = options;
    pc.port_operations = 0;
    pc.keys_at_last_look = 0;
    pc.unsaved = false;
    pc.failed = false;

    gameboy::Options device_options = options.device;
    if (options.random_phase) {
        device_options.phase = static_cast<int>(std::random_device{}() % 8);
    }
    if (options.random_seed) {
        std::random_device random;
        device_options.seed = (static_cast<uint64_t>(random()) << 32) | random();
    }
    // The instant device takes no time at all; its accesses are stamped only
    // for a trace.
    pc.port_ns = device_options.ideal ? 0 : options.port_ns;
    pc.stamped = !device_options.ideal || !options.trace_path.empty();
    std::string error;
    if (!options.state_path.empty() && !pc.state.open(options.state_path, error)) {
        Fail("--state: " + error);
    }
    if (!gameboy::power_on_machine(device_options, options.state_path, pc.machine, error)) {
        Fail(options.state_path.empty() ? error : "--state: " + error);
    }
    if (pc.state.is_open()) {
        // Written once now, so that a state file that cannot be kept is
        // found before the program starts.
        if (!pc.state.save(pc.machine.device->memory())) {
            Fail(std::string("--state: ") + pc.state.error());
        }
        pc.last_save_ns = monotonic_ns();
    }
    if (!options.keylog_path.empty()) {
        pc.keylog = create_file_descriptor(options.keylog_path.c_str());
        if (pc.keylog < 0) {
            Fail("--keylog: cannot write the key log '" + options.keylog_path + "': " + strerror(errno));
        }
    }
    if (!options.screenshot_path.empty()) {
        pc.screenshot = OpenAtPowerOn("--screenshot", options.screenshot_path, "screenshot");
    }
    if (!options.transcript_path.empty()) {
        const int fd = create_file_descriptor(options.transcript_path.c_str());
        if (fd < 0) {
            Fail("--transcript: cannot write the transcript '" + options.transcript_path + "': " + strerror(errno));
        }
        pc.transcript.open(fd);
        pc.machine.device->transcript_to(&pc.transcript);
    }
    if (!options.trace_path.empty()) {
        pc.trace = std::make_unique<gameboy::VcdTrace>(options.trace_path, monotonic_ns());
        if (!pc.trace->ok()) {
            const std::string reason = strerror(errno);
            pc.trace.reset();  // said once, here, not again at exit
            Fail("--trace: cannot write the trace file '" + options.trace_path + "': " + reason);
        }
        pc.machine.cable->trace_to(pc.trace.get());
    }
    if (pc.state.is_open() || pc.transcript.is_open()) {
        pc.machine.device->on_exchange(AfterExchange);
    }
    // An ending signal that comes while the GameBoy computes is waited for
    // only until the statement under way is done (or at once, inside one
    // that may grow without end).
    pc.machine.device->stop_when([] { return Deferred != 0; });
}

void virtual_pc_keep_at_ending_signals() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    catch_ending_signals(OnEndingSignal);
}

gameboy::GameBoy& virtual_gameboy() {
    return *Pc->machine.device;
}

uint64_t virtual_port_operations() {
    return Pc->port_operations;
}

bool device_timing(uint64_t* rearm_ns, uint64_t* access_ns) {
    // The time the GameBoy's handler takes at the most, the busy bytes
    // apart: no gap allows for those.
    const gameboy::Options& device = Pc->options.device;
    *rearm_ns = device.ideal ? 0 : device.rearm_ns + device.jitter_ns;
    *access_ns = Pc->port_ns;
    return true;
}

uint16_t parallel_port_base(int n) {
    return n == 1 && !Pc->options.no_port ? VirtualPortBase : 0;
}

// The virtual PC has port 1 alone, and none with --no-port, as its options
// say: nothing to advise.
void parallel_port_missing_advice(int) {}

void port_write(uint16_t address, uint8_t value) {
    const BusySection busy;
    Pc->port_operations++;
    const uint64_t ns = AccessTime();
    if (address == VirtualPortBase) {
        Pc->machine.cable->write_data(value, ns);
    } else if (address == VirtualPortBase + 2) {
        Pc->machine.cable->write_control(value, ns);
    }
}

uint8_t port_read(uint16_t address) {
    const BusySection busy;
    Pc->port_operations++;
    const uint64_t ns = AccessTime();
    if (address == VirtualPortBase + 1) {
        return Pc->machine.cable->read_status(ns);
    }
    return 0xFF;
}
