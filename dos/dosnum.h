// Decimal text to 16-bit integers, the DOS runtime way: leading white
// space skipped, an optional sign, the digits up to the first other
// character; no digits give 0.
#pragma once

#include <cstdint>
#include <string_view>

// The low 16 bits of the value, as a signed number.
int16_t atoi16(std::string_view s);

// The full value, or false when it lies outside -32768..32767 (the digits
// may run to any length).
bool atoi16fits(std::string_view s, int16_t* out);
