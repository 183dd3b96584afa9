// The DOS text console: one 80x25 screen of code page 437 cells with a
// current window, a cursor and a colour pair. Everything the programs do to
// the screen is a change here; a back end (terminal, pipe or memory) shows it.
//
// Nothing here fails.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int scrcols = 80;
constexpr int scrrows = 25;

// A text attribute as the adapter holds it: bits 0-3 foreground,
// bits 4-6 background, bit 7 blink.
struct cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const cell&) const = default;
};

using screenbuf = std::array<std::array<cell, scrcols>, scrrows>;

struct textinfo {
    int winleft, wintop, winright, winbottom;  // 1-based screen coordinates
    int attribute;
    int currmode;  // video BIOS mode: 3 is 80x25 colour text
    int screenwidth, screenheight;
    int curx, cury;  // relative to the window
};

// The services, with DOS semantics (positions 1-based, window-relative).
void clrscr();
void gotoxy(int x, int y);
void textcolor(int color);       // 0-15, plus 128 for blink
void textbackground(int color);  // 0-7
void cputs(std::string_view s);
void putch(int ch);
void beep();  // BEL, code 7, through putch: it moves nothing and sounds at once
void window(int left, int top, int right, int bottom);
void gettextinfo(textinfo* ti);
int wherex();
int wherey();

// Video BIOS set-cursor-type: start line with bit 5 set hides the cursor.
void setcursortype(int start, int end);

// State the back ends and the tests read.
const screenbuf& screen();
const cell& screencell(int x, int y);  // 1-based screen coordinates
int cursorcol();                       // 1-based screen coordinates
int cursorrow();
bool cursorvisible();
int cursorstart();
int cursorend();
long beepcount();

// Reset the whole console to its power-on state: light grey on black
// blanks, full-screen window, cursor visible at the top left.
void conreset();

// Text of one screen row (cp437 bytes), for tests and pictures.
std::string rowtext(int y);

// Called by the back end on each beep (code 7 written).
using beephook = void (*)();
void setbeephook(beephook h);
