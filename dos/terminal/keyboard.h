// The DOS keyboard: one key code (0-255) per read; an extended key arrives
// as a 0 followed by its scan code.
//
// Nothing here fails; getch ends the program when input has ended.
#pragma once

#include <string_view>

// The scan codes, the code after a 0, as the PC keyboard BIOS gives them.
// Where several modifiers are held, Alt counts before Ctrl and Ctrl before
// Shift; Shift with a cursor or editing key gives the plain key's code.
// Left and Delete act as Backspace in every field.
constexpr int scanup = 0x48, scanctrlup = 0x8D, scanaltup = 0x98;
constexpr int scandown = 0x50, scanctrldown = 0x91, scanaltdown = 0xA0;
constexpr int scanright = 0x4D, scanctrlright = 0x74, scanaltright = 0x9D;
constexpr int scanleft = 0x4B, scanctrlleft = 0x73, scanaltleft = 0x9B;
constexpr int scanhome = 0x47, scanctrlhome = 0x77, scanalthome = 0x97;
constexpr int scanend = 0x4F, scanctrlend = 0x75, scanaltend = 0x9F;
constexpr int scanins = 0x52, scanctrlins = 0x92, scanaltins = 0xA2;
constexpr int scandel = 0x53, scanctrldel = 0x93, scanaltdel = 0xA3;
constexpr int scanpgup = 0x49, scanctrlpgup = 0x84, scanaltpgup = 0x99;
constexpr int scanpgdn = 0x51, scanctrlpgdn = 0x76, scanaltpgdn = 0xA1;

constexpr int scanf1 = 0x3B, scanshiftf1 = 0x54, scanctrlf1 = 0x5E, scanaltf1 = 0x68;
constexpr int scanf2 = 0x3C, scanshiftf2 = 0x55, scanctrlf2 = 0x5F, scanaltf2 = 0x69;
constexpr int scanf3 = 0x3D, scanshiftf3 = 0x56, scanctrlf3 = 0x60, scanaltf3 = 0x6A;
constexpr int scanf4 = 0x3E, scanshiftf4 = 0x57, scanctrlf4 = 0x61, scanaltf4 = 0x6B;
constexpr int scanf5 = 0x3F, scanshiftf5 = 0x58, scanctrlf5 = 0x62, scanaltf5 = 0x6C;
constexpr int scanf6 = 0x40, scanshiftf6 = 0x59, scanctrlf6 = 0x63, scanaltf6 = 0x6D;
constexpr int scanf7 = 0x41, scanshiftf7 = 0x5A, scanctrlf7 = 0x64, scanaltf7 = 0x6E;
constexpr int scanf8 = 0x42, scanshiftf8 = 0x5B, scanctrlf8 = 0x65, scanaltf8 = 0x6F;
constexpr int scanf9 = 0x43, scanshiftf9 = 0x5C, scanctrlf9 = 0x66, scanaltf9 = 0x70;
constexpr int scanf10 = 0x44, scanshiftf10 = 0x5D, scanctrlf10 = 0x67, scanaltf10 = 0x71;
constexpr int scanf11 = 0x85, scanshiftf11 = 0x87, scanctrlf11 = 0x89, scanaltf11 = 0x8B;
constexpr int scanf12 = 0x86, scanshiftf12 = 0x88, scanctrlf12 = 0x8A, scanaltf12 = 0x8C;

// Tab alone is the character 9; Backspace and Enter alone are 8 and 13.
constexpr int scanshifttab = 0x0F, scanctrltab = 0x94, scanalttab = 0xA5;
constexpr int scanaltbksp = 0x0E, scanaltenter = 0x1C;
constexpr int scanctrl2 = 0x03;  // Ctrl+2, Ctrl+@: the key that types NUL

// Alt with a character key: the code of the key that types c unshifted on
// the US layout (Alt+X is scanalt('x')), or -1 when no such key types c.
constexpr int scanalt(char c)
{
    struct charrow {
        std::string_view keys;
        int first;  // the code of the row's first key
    };
    constexpr charrow rows[] = {
        {"1234567890-=", 0x78},
        {"qwertyuiop[]", 0x10},
        {"asdfghjkl;'`", 0x1E},
        {"\\zxcvbnm,./", 0x2B},
    };
    for (const charrow& r : rows) {
        auto at = r.keys.find(c);
        if (at != std::string_view::npos)
            return r.first + static_cast<int>(at);
    }
    return -1;
}

int getch();   // shows what has been drawn, then waits for one key, no echo
int getche();  // getch, echoed through putch

// A wait for any key, which takes one whole key: an extended key's scan
// code is read with its 0, so that it never answers the next wait. The
// key's first code; waitkeye echoes it as getche does.
int waitkey();
int waitkeye();

// Where keys come from: the terminal registers itself here. A source
// returns 0-255, or -1 when input has ended. nullptr puts back the one
// without a terminal, which has no keys unless a test scripts them.
using keysource = int (*)();
void setkeysource(keysource src);

// The source without a terminal (nullptr: none, no keys), also made the
// current one: where the tests' scripted keys come in.
void setfallbackkeys(keysource src);
