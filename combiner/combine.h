// The combine on the screens: from a profile and two data files made with
// it, combined.pro (the profile's duplicate) and combined.dta (the summed
// data), by the engine (engine.h) with the screens' face: the DOS names
// typed, the outputs in the current directory, the failure screens.
//
// A failure is handled where it is met, never passed up: a beep, its message,
// a key and one of the exits.
#pragma once

#include <cstdint>
#include <string_view>

// Returns only after combined.dta has been replaced; every failure is
// reported on the screen and ends the program, by the exit rule of skippge
// and dfds where it applies.
void combine(std::string_view profils, std::string_view dtafil1s, std::string_view dtafil2s, int16_t skippge,
             std::string_view dfds);
