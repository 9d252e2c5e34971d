#include "virtual_pc.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "gameboy/gameboy.h"
#include "gameboy/machine.h"
#include "gameboy/parallel_cable.h"
#include "gameboy/state_file.h"
#include "platform/platform.h"
#include "gameboy/vcd_trace.h"

namespace {

struct VirtualPc {
    VirtualPcOptions options;
    gameboy::Machine machine;
    std::unique_ptr<gameboy::VcdTrace> trace;
    uint64_t port_operations = 0;
    size_t keys_at_last_save = 0;
    FILE* keylog = nullptr;  // open from power-on, written when the machine goes off
};

VirtualPc* Pc = nullptr;

[[noreturn]] void Fail(const std::string& message) {
    fprintf(stderr, "ravlo-sim: %s\n", message.c_str());
    exit(1);
}

void CloseKeylog() {
    if (Pc->keylog == nullptr) {
        return;
    }
    const std::string& keys = Pc->machine.device->keys_buffered();
    const bool written = fwrite(keys.data(), 1, keys.size(), Pc->keylog) == keys.size();
    if (fclose(Pc->keylog) != 0 || !written) {
        fprintf(stderr, "ravlo-sim: cannot write the key log '%s'\n", Pc->options.keylog_path.c_str());
    }
    Pc->keylog = nullptr;
}

// At exit: the GameBoy's memory and the key log are written out.
void PowerOff() {
    if (Pc != nullptr && Pc->machine.device) {
        Pc->machine.device->run_while_cable_quiet();
        virtual_pc_save_state();
        CloseKeylog();
    }
}

// Watches the exchanges while there is a state file. A line the interpreter
// has just finished may have changed its memory: keep the state file as
// current as a switched-on GameBoy would be.
void AfterExchange(uint8_t /*received*/, uint8_t /*next*/) {
    const std::string& keys = Pc->machine.device->keys_interpreted();
    if (keys.size() != Pc->keys_at_last_save) {
        Pc->keys_at_last_save = keys.size();
        if (keys.back() == '\r') {
            virtual_pc_save_state();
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
    }
    Pc = &pc;
    pc.machine.cable.reset();
    pc.machine.device.reset();
    pc.trace.reset();
    pc.options = options;
    pc.port_operations = 0;
    pc.keys_at_last_save = 0;

    gameboy::Options device_options = options.device;
    if (options.random_phase) {
        device_options.phase = static_cast<int>(std::random_device{}() % 8);
    }
    std::string error;
    if (!gameboy::power_on_machine(device_options, options.state_path, pc.machine, error)) {
        Fail(error);
    }
    if (!options.state_path.empty()) {
        // Written once now, so that a state file that cannot be kept is
        // found before the program starts.
        if (!gameboy::save_state(options.state_path, pc.machine.device->memory(), error)) {
            Fail(error);
        }
    }
    if (!options.keylog_path.empty()) {
        pc.keylog = fopen(options.keylog_path.c_str(), "wb");
        if (pc.keylog == nullptr) {
            Fail("cannot write the key log '" + options.keylog_path + "'");
        }
    }
    if (!options.trace_path.empty()) {
        pc.trace = std::make_unique<gameboy::VcdTrace>(options.trace_path);
        if (!pc.trace->ok()) {
            Fail("cannot write the trace file '" + options.trace_path + "'");
        }
        pc.machine.cable->trace_to(pc.trace.get());
    }
    if (!options.state_path.empty()) {
        pc.machine.device->on_exchange(AfterExchange);
    }
}

void virtual_pc_save_state() {
    if (Pc == nullptr || !Pc->machine.device || Pc->options.state_path.empty()) {
        return;
    }
    std::string error;
    if (!gameboy::save_state(Pc->options.state_path, Pc->machine.device->memory(), error)) {
        fprintf(stderr, "ravlo-sim: %s\n", error.c_str());
    }
}

gameboy::GameBoy& virtual_gameboy() {
    return *Pc->machine.device;
}

uint64_t virtual_port_operations() {
    return Pc->port_operations;
}

uint16_t parallel_port_base(int n) {
    return n == 1 && !Pc->options.no_port ? VirtualPortBase : 0;
}

void port_write(uint16_t address, uint8_t value) {
    Pc->port_operations++;
    if (address == VirtualPortBase) {
        Pc->machine.cable->write_data(value);
    } else if (address == VirtualPortBase + 2) {
        Pc->machine.cable->write_control(value);
    }
}

uint8_t port_read(uint16_t address) {
    Pc->port_operations++;
    if (address == VirtualPortBase + 1) {
        return Pc->machine.cable->read_status();
    }
    return 0xFF;
}
