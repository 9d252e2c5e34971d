// The lines every action prints on standard output about the lock, each
// written once.
#pragma once

constexpr const char* PressEscapeLine = "Press ESC to exit.\n";  // an action's first line
constexpr const char* ContactingLine = "Trying to contact GameBoy....\n";  // before each lock
constexpr const char* LockLostLine = "\nSerial lock lost.\n";  // the framing was lost
