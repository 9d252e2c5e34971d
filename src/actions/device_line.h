// The device's input line around an action: made empty before the action
// types into it, and what the action typed rubbed out when it is left, so
// that no half-typed line is ever entered with what comes next.
#pragma once

// Before an action types: when the line may hold something (LineTyped), it
// is rubbed out with backspaces, which the interpreter takes as nothing on
// an empty line. A line the PC cannot tell about gets one backspace first:
// it was empty when the device answers it with nothing, and otherwise gets
// as many as a line holds. A line known empty costs nothing. 1 when the
// user pressed ESC, 0 when the line is empty.
int EmptyDeviceLine();

// When an action is left with ESC: the characters it gathered and did not
// type are let go, and those it typed since the last line end are rubbed
// out, once the device has fallen quiet (RubOutQuietIdle idle bytes in a
// row within RubOutQuietBound exchanges), each backspace waiting at most
// RubOutAckBound exchanges for its acknowledgement: a device that stopped
// answering keeps no one waiting. A line that could not be rubbed out, or a
// second ESC, leaves the line unknown, for the next action to empty. 1 on
// that ESC, else 0.
constexpr int RubOutQuietIdle = 32;
constexpr int RubOutQuietBound = 480;
constexpr int RubOutAckBound = 400;
int RubOutLeftLine();
