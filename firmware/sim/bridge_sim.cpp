// ravlo-bridge-sim: the bridge board simulated. simavr runs the firmware's
// ELF on an ATmega328P at 16 MHz; the virtual GameBoy sits on its link-port
// pins (clock PD2, data out PD3, data in PD4), joined by pin callbacks and
// timed by the simulated clock; the board's serial line is a pseudo-terminal
// of its own, whose path is the first line printed. It runs until its
// standard input closes or a signal ends it.
//
// The serial line as the real board has it, not as simavr does: bytes from
// the PC reach the chip one every 11 us (simavr's own pace at 1 Mbaud, a
// little slower than the line's 10 us), and the ATmega328P's receive FIFO
// holds two: a byte that arrives while two wait unread is lost, as an
// overrun loses it on the chip (simavr itself shows each byte to the
// firmware a byte's time late, so that it holds one more unread). A USB round trip's latency (1 ms by default,
// of simulated time) holds every byte from the PC back before it reaches
// the line.
//
// Simulated time stands still while the board waits for the PC with
// nothing under way (its busy pin low, nothing on the line): the PC's own
// time is not the board's, so the simulated time of a run is what the board
// and the USB latency make of it. After each tenth of a second of real time
// without a byte from the PC, 16 ms of the board's time pass.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <simavr/avr_ioport.h>
#include <simavr/avr_uart.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_elf.h>
#include <simavr/sim_io.h>
#include <simavr/sim_irq.h>
#include <simavr/sim_regbit.h>
}

#include "bridge/protocol.h"
#include "gameboy/gameboy.h"
#include "gameboy/machine.h"
#include "gameboy/state_file.h"

namespace {

constexpr uint32_t CpuHz = 16000000;
constexpr uint64_t CyclesPerByteIn = 176;  // 11 bits at 1 Mbaud
constexpr unsigned ChipFifo = 2;           // the ATmega328P's receive FIFO
// simavr shows a byte to the firmware (RXC) a byte's time after it was
// given to it, where the chip shows it as soon as its stop bit is in: one
// byte of what simavr holds unread is still on the line for the chip.
constexpr unsigned SimavrHidden = 1;

struct Settings {
    std::string firmware = RAVLO_BRIDGE_FIRMWARE;
    uint64_t latency_us = 1000;
    bool random_phase = true;
    bool random_seed = true;
    bool report = false;
    bool say_ready = false;
    std::string state_path;
    gameboy::Options device;
    // A byte to garble on the line (one bit flipped), counted from 1 in
    // each direction; 0 for none.
    uint64_t garble_to_board = 0;
    uint64_t garble_to_pc = 0;
};

void Help() {
    printf("ravlo-bridge-sim: the bridge board simulated, with a virtual GameBoy on its link port.\n");
    printf("Prints the path of its serial line (a pseudo-terminal) first, for ravlo --bridge PATH;\n");
    printf("runs until its standard input closes or a signal ends it.\n");
    printf("  --firmware ELF   the board's firmware (default the one built with ravlo)\n");
    printf("  --latency-us N   a USB round trip's latency in simulated us (default 1000)\n");
    printf("  --phase N        framing phase of the GameBoy at power-on, 0 to 7 (random by default)\n");
    printf("  --ideal          the instant GameBoy: no re-arm time, no port time\n");
    printf("  --rearm-us L     the GameBoy takes no clock pulse for L us after each byte (default 30)\n");
    printf("  --jitter-us J    and for up to J us more, at random (default 6)\n");
    printf("  --busy-chance P  the chance, 0 to 1, that after a byte the GameBoy's handler waits\n"
           "                   behind another interrupt (default 0)\n");
    printf("  --busy-us N      and then takes no clock pulse for N us (default 1000)\n");
    printf("  --seed S         the seed of the jitter and the busy bytes (random by default)\n");
    printf("  --garble-to-board N  flip a bit of the Nth byte from the PC on its way\n");
    printf("  --garble-to-pc N     flip a bit of the Nth byte to the PC on its way\n");
    printf("  --state FILE     keep the GameBoy's memory in FILE from one run to the next\n");
    printf("  --report         at exit, write the simulated time, the exchanges, missed pulses,\n"
           "                   timing violations, busy re-arms and overruns to standard error\n");
    printf("  --say-ready      write \"ready\" to standard output each time the board is ready for\n"
           "                   a command again (its busy pin falls), as after it stopped listening\n");
    printf("  --help           show these options\n");
}

[[noreturn]] void Bad(const char* option, const char* what) {
    fprintf(stderr, "ravlo-bridge-sim: %s %s\n", option, what);
    exit(1);
}

uint64_t Number(const char* option, const char* text, uint64_t high) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = text != nullptr ? strtoull(text, &end, 10) : 0;
    if (text == nullptr || *text < '0' || *text > '9' || *end != '\0' || errno != 0 || value > high) {
        Bad(option, "needs a number");
    }
    return value;
}

// A chance from 0 to 1 ("0.0001", "1") in parts per million.
uint64_t Chance(const char* option, const char* text) {
    char* end = nullptr;
    const double value = text != nullptr ? strtod(text, &end) : -1;
    if (text == nullptr || *end != '\0' || !(value >= 0 && value <= 1)) {
        Bad(option, "needs a chance from 0 to 1");
    }
    return static_cast<uint64_t>(value * 1000000 + 0.5);
}

Settings Parse(int argc, char** argv) {
    Settings s;
    for (int arg = 1; arg < argc; arg++) {
        const char* option = argv[arg];
        const char* value = arg + 1 < argc ? argv[arg + 1] : nullptr;
        const bool takes_value = strcmp(option, "--ideal") != 0 && strcmp(option, "--report") != 0 &&
                                 strcmp(option, "--say-ready") != 0 && strcmp(option, "--help") != 0;
        if (strcmp(option, "--firmware") == 0 && value != nullptr) {
            s.firmware = value;
        } else if (strcmp(option, "--latency-us") == 0) {
            s.latency_us = Number(option, value, 1000000);
        } else if (strcmp(option, "--phase") == 0) {
            s.random_phase = false;
            s.device.phase = static_cast<int>(Number(option, value, 7));
        } else if (strcmp(option, "--rearm-us") == 0) {
            s.device.rearm_ns = 1000 * Number(option, value, 1000000);
        } else if (strcmp(option, "--jitter-us") == 0) {
            s.device.jitter_ns = 1000 * Number(option, value, 1000000);
        } else if (strcmp(option, "--busy-chance") == 0) {
            s.device.busy_ppm = Chance(option, value);
        } else if (strcmp(option, "--busy-us") == 0) {
            s.device.busy_ns = 1000 * Number(option, value, 1000000);
        } else if (strcmp(option, "--seed") == 0) {
            s.random_seed = false;
            s.device.seed = Number(option, value, UINT64_MAX);
        } else if (strcmp(option, "--garble-to-board") == 0) {
            s.garble_to_board = Number(option, value, UINT64_MAX);
        } else if (strcmp(option, "--garble-to-pc") == 0) {
            s.garble_to_pc = Number(option, value, UINT64_MAX);
        } else if (strcmp(option, "--state") == 0 && value != nullptr && *value != '\0') {
            s.state_path = value;
        } else if (strcmp(option, "--ideal") == 0) {
            s.device.ideal = true;
        } else if (strcmp(option, "--report") == 0) {
            s.report = true;
        } else if (strcmp(option, "--say-ready") == 0) {
            s.say_ready = true;
        } else if (strcmp(option, "--help") == 0) {
            Help();
            exit(0);
        } else {
            Bad(option, value == nullptr && takes_value ? "needs a value" : "is not an option");
        }
        if (takes_value) {
            arg++;
        }
    }
    std::random_device random;
    if (s.random_phase) {
        s.device.phase = static_cast<int>(random() % 8);
    }
    if (s.random_seed) {
        s.device.seed = (static_cast<uint64_t>(random()) << 32) | random();
    }
    s.device.keep_history = false;
    s.device.keep_transcript = false;
    return s;
}

volatile sig_atomic_t Ending = 0;

void OnSignal(int) {
    Ending = 1;
}

// The board: the chip, the GameBoy on its pins, and its serial line.
struct Board {
    avr_t* avr = nullptr;
    avr_uart_t* uart = nullptr;
    avr_irq_t* uart_input = nullptr;
    avr_irq_t* data_in = nullptr;
    gameboy::GameBoy* device = nullptr;
    bool data_in_level = false;
    bool busy = false;
    uint64_t busy_since = 0;
    uint64_t busy_cycles = 0;  // with a command under way
    bool answered = false;     // a command has just ended
    bool say_ready = false;    // "ready" on standard output as the busy pin falls
    // After a tenth of a second's wait with nothing from the PC, the board's
    // time runs on for a while (its time-outs, such as the one that gives up
    // a frame half received, come to pass).
    uint64_t awake_until = 0;
    // From the PC: each byte with the cycle at which it reaches the line.
    std::deque<std::pair<uint8_t, uint64_t>> incoming;
    uint64_t next_delivery = 0;
    std::vector<uint8_t> outgoing;  // to the PC
    uint64_t overruns = 0;
    uint64_t bytes_in = 0;
    uint64_t bytes_out = 0;
    uint64_t garble_to_board = 0;
    uint64_t garble_to_pc = 0;
    // The PC's frames as they leave it, for the report: how many, how many
    // of them the same question asked again.
    bridge_decoder questions{};
    bool have_question = false;
    uint8_t last_sequence = 0, last_code = 0, last_length = 0, last_check = 0;
    uint64_t frames = 0;
    uint64_t asked_again = 0;
    uint64_t from_pc = 0;

    uint64_t ns() const { return avr->cycle * 125 / 2; }

    void drive_data_in() {
        const bool level = device->serial_out();
        if (level != data_in_level) {
            data_in_level = level;
            avr_raise_irq(data_in, level ? 1 : 0);
        }
    }
};

Board TheBoard;

void OnClock(avr_irq_t*, uint32_t value, void*) {
    TheBoard.device->clock(value != 0, TheBoard.ns());
    TheBoard.drive_data_in();
}

void OnDataOut(avr_irq_t*, uint32_t value, void*) {
    TheBoard.device->serial_in(value != 0);
}

void OnBusy(avr_irq_t*, uint32_t value, void*) {
    Board& b = TheBoard;
    const bool busy = value != 0;
    if (busy && !b.busy) {
        b.busy_since = b.avr->cycle;
    } else if (!busy && b.busy) {
        b.busy_cycles += b.avr->cycle - b.busy_since;
        b.answered = true;
        if (b.say_ready) {
            printf("ready\n");
            fflush(stdout);
        }
    }
    b.busy = busy;
}

void OnUartOutput(avr_irq_t*, uint32_t value, void*) {
    Board& b = TheBoard;
    uint8_t byte = static_cast<uint8_t>(value);
    if (++b.bytes_out == b.garble_to_pc) {
        byte ^= 0x10;
    }
    b.outgoing.push_back(byte);
}

// One byte from the PC, as it left the PC.
void Question(uint8_t byte) {
    Board& b = TheBoard;
    const int result = bridge_decoder_feed(&b.questions, byte);
    if (result == 1) {
        const bridge_decoder& q = b.questions;
        b.frames++;
        if (b.have_question && q.sequence == b.last_sequence && q.code == b.last_code &&
            q.length == b.last_length && q.crc == b.last_check) {
            b.asked_again++;
        }
        b.have_question = true;
        b.last_sequence = q.sequence;
        b.last_code = q.code;
        b.last_length = q.length;
        b.last_check = q.crc;
    }
}

// The bytes that wait unread in simavr's receive FIFO.
unsigned Unread(const avr_uart_t* uart) {
    return static_cast<unsigned>((uart->input.write + uart_fifo_fifo_size - uart->input.read) &
                                 (uart_fifo_fifo_size - 1));
}

avr_uart_t* FindUart(avr_t* avr) {
    for (avr_io_t* io = avr->io_port; io != nullptr; io = io->next) {
        if (io->kind != nullptr && strcmp(io->kind, "uart") == 0 &&
            reinterpret_cast<avr_uart_t*>(io)->name == '0') {
            return reinterpret_cast<avr_uart_t*>(io);
        }
    }
    return nullptr;
}

// simavr's messages: errors and warnings on standard error, the rest not
// at all (standard output carries the line's path alone).
void Log(avr_t*, const int level, const char* format, va_list ap) {
    if (level <= LOG_WARNING) {
        vfprintf(stderr, format, ap);
    }
}

elf_firmware_t TheFirmware;

// What simavr read from the ELF, given back at the end.
void FreeFirmware() {
    elf_firmware_t& f = TheFirmware;
    free(f.flash);
    free(f.eeprom);
    free(f.fuse);
    free(f.lockbits);
    for (uint32_t i = 0; i < f.symbolcount; i++) {
        free(f.symbol[i]);
    }
    free(f.symbol);
    memset(&f, 0, sizeof f);
}

void StartChip(const Settings& settings) {
    avr_global_logger_set(Log);
    elf_firmware_t& firmware = TheFirmware;
    memset(&firmware, 0, sizeof firmware);
    if (elf_read_firmware(settings.firmware.c_str(), &firmware) != 0) {
        fprintf(stderr, "ravlo-bridge-sim: cannot read the firmware '%s'\n", settings.firmware.c_str());
        exit(1);
    }
    firmware.frequency = CpuHz;
    avr_t* avr = avr_make_mcu_by_name("atmega328p");
    if (avr == nullptr) {
        fprintf(stderr, "ravlo-bridge-sim: simavr has no ATmega328P\n");
        exit(1);
    }
    avr_init(avr);
    avr->frequency = CpuHz;
    avr_load_firmware(avr, &firmware);
    TheBoard.avr = avr;

    // No sleeping while the firmware polls its receiver: time is ours.
    uint32_t flags = 0;
    avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    flags &= ~static_cast<uint32_t>(AVR_UART_FLAG_POLL_SLEEP | AVR_UART_FLAG_STDIO);
    avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    TheBoard.uart = FindUart(avr);
    if (TheBoard.uart == nullptr) {
        fprintf(stderr, "ravlo-bridge-sim: simavr's ATmega328P has no UART 0\n");
        exit(1);
    }
    TheBoard.uart_input = avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), OnUartOutput,
                            nullptr);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('D'), IOPORT_IRQ_PIN2), OnClock, nullptr);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('D'), IOPORT_IRQ_PIN3), OnDataOut,
                            nullptr);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_PIN5), OnBusy, nullptr);
    TheBoard.data_in = avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('D'), IOPORT_IRQ_PIN4);
    TheBoard.data_in_level = !TheBoard.device->serial_out();
    TheBoard.drive_data_in();
}

// The pseudo-terminal: the master here; the slave's name for the PC, held
// open here too, so that the line outlives each program that opens it, and
// set raw once (the settings stay with the terminal).
int OpenLine(std::string& path) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        perror("ravlo-bridge-sim: pseudo-terminal");
        exit(1);
    }
    path = ptsname(master);
    const int slave = open(path.c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    if (slave < 0 || tcgetattr(slave, &raw) != 0) {
        perror("ravlo-bridge-sim: pseudo-terminal");
        exit(1);
    }
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return master;
}

// The next byte from the PC reaches the chip when its latency is over and
// the line has carried the one before: into the chip's FIFO, or lost when
// that is full.
void Deliver() {
    Board& b = TheBoard;
    if (b.incoming.empty() || b.avr->cycle < b.incoming.front().second || b.avr->cycle < b.next_delivery) {
        return;
    }
    if (Unread(b.uart) >= ChipFifo + SimavrHidden) {
        b.overruns++;
    } else {
        avr_raise_irq(b.uart_input, b.incoming.front().first);
    }
    b.bytes_in++;
    b.incoming.pop_front();
    b.next_delivery = b.avr->cycle + CyclesPerByteIn;
}

// The bytes from the PC and to it, through the pseudo-terminal.
void FeedLine(uint64_t latency_cycles, int master) {
    Board& b = TheBoard;
    uint8_t buffer[512];
    const ssize_t n = read(master, buffer, sizeof buffer);
    for (ssize_t i = 0; i < n; i++) {
        Question(buffer[i]);
        uint8_t byte = buffer[i];
        if (++b.from_pc == b.garble_to_board) {
            byte ^= 0x10;
        }
        b.incoming.emplace_back(byte, b.avr->cycle + latency_cycles);
    }
    if (!b.outgoing.empty()) {
        const ssize_t written = write(master, b.outgoing.data(), b.outgoing.size());
        if (written > 0) {
            b.outgoing.erase(b.outgoing.begin(), b.outgoing.begin() + written);
        }
    }
}

// Waiting for the PC: the firmware's receiver on (it has started), no
// command under way, nothing on the line either way, and the last byte from
// the PC long enough ago that a command it ended would have begun (the
// firmware's busy pin rises a few cycles after).
constexpr uint64_t SettleCycles = 1024;
constexpr uint64_t AwakeCycles = CpuHz / 1000 * 16;  // 16 ms

bool Idle() {
    const Board& b = TheBoard;
    return b.avr->cycle >= b.awake_until && avr_regbit_get(b.avr, b.uart->rxen) != 0 && !b.busy &&
           b.incoming.empty() && b.outgoing.empty() && Unread(b.uart) == 0 &&
           b.avr->cycle >= b.next_delivery + SettleCycles;
}

void Report() {
    const Board& b = TheBoard;
    fprintf(stderr,
            "bridge: simulated %.3f ms, busy %.3f ms, %llu exchanges, %llu pulses missed, %llu timing violations, "
            "%llu busy re-arms, %llu bytes in, %llu bytes out, %llu overruns, %llu frames, "
            "%llu asked again\n",
            static_cast<double>(b.ns()) / 1e6, static_cast<double>(b.busy_cycles) / (CpuHz / 1000),
            static_cast<unsigned long long>(b.device->exchanges()),
            static_cast<unsigned long long>(b.device->pulses_missed()),
            static_cast<unsigned long long>(b.device->timing_violations()),
            static_cast<unsigned long long>(b.device->busy_rearms()),
            static_cast<unsigned long long>(b.bytes_in), static_cast<unsigned long long>(b.bytes_out),
            static_cast<unsigned long long>(b.overruns), static_cast<unsigned long long>(b.frames),
            static_cast<unsigned long long>(b.asked_again));
}

}  // namespace

int main(int argc, char** argv) {
    const Settings settings = Parse(argc, argv);

    gameboy::Machine machine;
    std::string error;
    gameboy::StateFile state;
    if (!settings.state_path.empty() && !state.open(settings.state_path, error)) {
        fprintf(stderr, "ravlo-bridge-sim: %s\n", error.c_str());
        return 1;
    }
    if (!gameboy::power_on_machine(settings.device, settings.state_path, machine, error)) {
        fprintf(stderr, "ravlo-bridge-sim: %s\n", error.c_str());
        return 1;
    }
    TheBoard.device = machine.device.get();
    TheBoard.say_ready = settings.say_ready;
    TheBoard.garble_to_board = settings.garble_to_board;
    TheBoard.garble_to_pc = settings.garble_to_pc;
    bridge_decoder_reset(&TheBoard.questions);
    StartChip(settings);

    std::string path;
    const int master = OpenLine(path);
    printf("%s\n", path.c_str());
    fflush(stdout);

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        sigaction(signal, &action, nullptr);
    }

    const uint64_t latency_cycles = settings.latency_us * (CpuHz / 1000000);
    bool input_open = true;
    while (!Ending && input_open) {
        FeedLine(latency_cycles, master);
        pollfd fds[2] = {{master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // Waiting for the PC with nothing under way: no simulated time
        // passes until the PC writes.
        const bool idle = Idle();
        const int ready = poll(fds, 2, idle ? 100 : 0);
        if (ready > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char sink[256];
            const ssize_t n = read(STDIN_FILENO, sink, sizeof sink);
            input_open = n > 0 || (n < 0 && errno == EINTR);
        }
        if (idle && ready == 0) {
            TheBoard.awake_until = TheBoard.avr->cycle + AwakeCycles;
        }
        if (idle) {
            continue;
        }
        // A stretch of the chip's time, ended early when a command is done,
        // so that its answer goes to the PC at once.
        TheBoard.answered = false;
        for (int i = 0; i < 2048 && !TheBoard.answered; i++) {
            const int cpu = avr_run(TheBoard.avr);
            if (cpu == cpu_Done || cpu == cpu_Crashed) {
                fprintf(stderr, "ravlo-bridge-sim: the firmware stopped\n");
                return 1;
            }
            if (!TheBoard.incoming.empty()) {
                Deliver();
            }
            if (!TheBoard.device->armed()) {
                TheBoard.device->advance_to(TheBoard.ns());
                TheBoard.drive_data_in();
            }
        }
    }

    if (settings.report) {
        Report();
    }
    int status = 0;
    if (state.is_open() && !state.save(machine.device->memory())) {
        fprintf(stderr, "ravlo-bridge-sim: %s\n", state.error());
        status = 1;
    }
    avr_terminate(TheBoard.avr);
    FreeFirmware();
    return status;
}
