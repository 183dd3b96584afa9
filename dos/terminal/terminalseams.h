// Test seams of the terminal layer: the console in memory without a
// terminal, and the keys a test types. The programs never include this
// header.
//
// Nothing here fails.
#pragma once

#include <string_view>
#include <vector>

// Back to a fresh console in memory: the terminal, if coninit took one,
// given back and no longer shown to, its key source, beep and block hook
// gone. Nothing but the cells remains; keys come from the script below.
void memconsole();

// Which back end shows the console.
enum class conmode { memory, terminal, pipe };
conmode currentmode();

// The terminal's own (terminal.cpp), for the seams above alone.
namespace termstate {
extern conmode mode;
}

// Scripted keys, the key source without a terminal: DOS codes consumed in
// order; when they run out, input has ended.
void setkeys(std::vector<int> keys);
void addkeys(std::string_view text);  // each byte as its code
int keysleft();

// The key codes of bytes that arrive at once, the ESC delay running out
// after them; ctrlj as in the decoder. For tests that type on a terminal.
std::vector<int> deckeys(std::string_view bytes, bool ctrlj = true);
