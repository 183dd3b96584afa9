// The combine engine: from a profile and two data files made with it,
// combined.pro (the profile's duplicate) and combined.dta (the summed data).
//
// A failure is handled where it is met, never passed up: a beep, its message,
// a key and one of the exits.
#pragma once

#include <cstdint>
#include <string_view>

struct tfile;

// The open text streams: f1 the profile, then the data file under
// examination, then file 1 of the merge; f2 combined.pro, then the second
// data file; f3 the scratch output.
extern tfile* f1;
extern tfile* f2;
extern tfile* f3;

// Returns only after combined.dta has been replaced; every failure is
// reported on the screen and ends the program, by the exit rule of skippge
// and dfds where it applies.
void combine(std::string_view profils, std::string_view dtafil1s, std::string_view dtafil2s, int16_t skippge,
             std::string_view dfds);

// Reads one body line of fptr into its two numbers. A line that cannot be
// read, has no comma or holds a number outside -32768..32767 makes the data
// file defective, which ends the program.
void getnumstr(tfile* fptr, int16_t* n1, int16_t* n2);
