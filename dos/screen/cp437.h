// Code page 437 on a Unicode terminal: the shape of every code as UTF-8 or
// as an ASCII stand-in, and the code of a typed Unicode character.
//
// Nothing here fails.
#pragma once

#include <cstdint>
#include <string_view>

std::string_view cp437utf8(uint8_t c);
char cp437ascii(uint8_t c);

// The code page 437 code showing cp (codes 128-255 for non-ASCII), or -1.
int unicp437(char32_t cp);

// The code point of one whole UTF-8 sequence.
char32_t utf8decode(std::string_view s);
