// The DOS keyboard: one key code (0-255) per read; an extended key arrives
// as a 0 followed by its scan code.
#pragma once

#include <string_view>
#include <vector>

// The scan codes, the code after a 0, of the keys that erase in a field.
// Every other extended key, modified ones included (Ctrl+Left 0x73,
// Alt+Left 0x9B, Ctrl+Delete 0x93), has a code of its own.
constexpr int scanleft = 0x4B;
constexpr int scandel = 0x53;

int getch();   // shows what has been drawn, then waits for one key, no echo
int getche();  // getch, echoed through putch

// Where keys come from. A source returns 0-255, or -1 when input has ended.
using keysource = int (*)();
void setkeysource(keysource src);

// Scripted keys for tests: DOS codes consumed in order; when they run out,
// input has ended.
void setkeys(std::vector<int> keys);
void addkeys(std::string_view text);  // each byte as its code
int keysleft();
