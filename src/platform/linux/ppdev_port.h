// A parallel port through the kernel's ppdev driver, /dev/parport<index>.
// Register values pass through as the program writes them: the kernel
// inverts nothing. Each operation is one ioctl, checked.
#pragma once

#include <cstdint>

#include "known_ports.h"

// Opens the port's device node read-write, claims the port for this program
// alone and keeps the descriptor in port->fd. False, with errno ENOENT, when
// there is no such device node; any other failure tells the user and ends
// the program.
bool ppdev_open(KnownPort* port);

void ppdev_write_data(const KnownPort& port, uint8_t value);
void ppdev_write_control(const KnownPort& port, uint8_t value);
uint8_t ppdev_read_data(const KnownPort& port);
uint8_t ppdev_read_status(const KnownPort& port);
uint8_t ppdev_read_control(const KnownPort& port);

// Releases the port and closes the device; tells the user when the release
// fails.
void ppdev_close(KnownPort* port);
