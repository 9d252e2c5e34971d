// A parallel port through the kernel's ppdev driver, /dev/parport<index>.
// Register values pass through as the program writes them: the kernel
// inverts nothing. Each operation is one ioctl, checked.
#pragma once

#include <cstdint>

struct PpdevPort {
    int index = -1;  // the kernel's parport<index>
    int fd = -1;
};

// The device node of parport<index>, into name.
void ppdev_device_name(int index, char* name, int size);

// Opens /dev/parport<index> read-write and claims the port for this program
// alone. False, with
// errno ENOENT, when there is no such device node; any other failure tells
// the user and ends the program.
bool ppdev_open(int index, PpdevPort* port);

void ppdev_write_data(const PpdevPort& port, uint8_t value);
void ppdev_write_control(const PpdevPort& port, uint8_t value);
uint8_t ppdev_read_data(const PpdevPort& port);
uint8_t ppdev_read_status(const PpdevPort& port);
uint8_t ppdev_read_control(const PpdevPort& port);

// Releases the port and closes the device; tells the user when the release
// fails.
void ppdev_close(PpdevPort* port);
