// The combiner's main flow: settings, the dialogs, the confirmation, the
// engine, the result screen and the exit.
//
// A failure is handled where it is met, never passed up: a beep, its message,
// a key and one of the exits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The whole program run; never returns (every path ends the program).
[[noreturn]] void vxtladd();

// Drive/directory dialog: the answer in upper case, leading blanks
// dropped, a lone letter given a colon; possibly empty.
std::string getdrv();

// Profile dialog: the completed .PRO name; an empty answer takes the
// reset exit.
std::string getpronme();

// Data-file dialog, mark 0 for the first data file, 1 for the second.
std::string getinfil(int mark);

// Confirmation screen: true on Y, false on N.
bool confirmscr(std::string_view profils, std::string_view dtafil1s, std::string_view dtafil2s);

// Result screen, then the exit rule.
[[noreturn]] void resultscr(int16_t skippge, std::string_view dfds);
