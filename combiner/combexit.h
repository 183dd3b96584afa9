// The combiner's two ways out, the rule that picks one, and the
// write-failure screen that the engine and the hand-off exit both show
// before they leave.
//
// A failure is handled where it is met, never passed up: a beep, its message,
// a key and one of the exits.
#pragma once

#include <cstdint>
#include <string_view>

// The file output (a DOS name) could not be written, for the reason err:
// the message on a cleared screen, the cursor hidden, and a key; the
// caller then leaves by an exit. The message, the file and the reason go
// to standard error once the terminal is given back.
void writeerror(std::string_view output, int err);

// The same with the reason in words.
void writeerror(std::string_view output, std::string_view cause);

// Reset exit: the reset record into voxtal.def, files closed, light grey
// on black, cursor shown, exit code 0.
[[noreturn]] void endit();

// Hand-off exit: the path (empty becomes "current") and page 11 into
// voxtal.def, then voxtal.exe started in place of the combiner.
[[noreturn]] void saveinfo(std::string_view dfds);

// The hand-off exit when the page read at start is 1, else the reset exit.
[[noreturn]] void exitrule(int16_t skippge, std::string_view dfds);
