// Bounded keyboard fields. They echo at the cursor in the current colours
// and end the whole program on Esc.
//
// Nothing in the toolkit fails.
#pragma once

#include <cstdint>
#include <string>

// At most max characters (never more than 80) from blank to 'z'.
std::string inpstr(int16_t max);

// At most max digits (never more than 7), as a 16-bit number.
int16_t inpnum(int16_t max);
