// Console cells to terminal bytes. The encoder remembers the frame it last
// sent, where it left the terminal's cursor and which colours it set last, so
// a frame costs only the cells that changed.
//
// Nothing here fails.
#pragma once

#include <string>
#include <string_view>

#include "dos/screen/console.h"

struct encstate {
    screenbuf sent{};
    bool valid = false;   // sent is what the terminal shows
    int cx = 0, cy = 0;   // terminal cursor, 1-based; 0 when not known
    int attr = -1;        // attribute of the last SGR sent; -1 when not known
    int shown = -1;       // cursor visibility sent; -1 when not known
    bool notice = false;  // the window-too-small notice is showing
    std::string said;     // and what it says
    bool utf8 = true;     // else the ASCII stand-ins
    bool truecolor = false;
    bool mono = false;                   // no colours: reverse video, bold and blink
    int cols = scrcols, rows = scrrows;  // the terminal's size
};

// Row 25 shows nothing: blanks of one background, the cursor hidden or
// elsewhere. No screen of the programs writes there, so a window of 24 rows
// (the default of most terminals) shows all of it.
bool lastrowblank(const screenbuf& scr, int cury, bool curvis);

// The rows a window needs for this screen: 24, or 25 when row 25 shows
// something.
int rowsneeded(const screenbuf& scr, int cury, bool curvis);

// The notice shown instead of the screen while the window is smaller than
// it needs, wrapped to the window's width.
std::string smallnotice(int cols, int rows, int needrows);

// Appends the bytes that bring the terminal from what it shows to scr, with
// the cursor at (curx, cury) of the screen, shown or hidden. A window of 24
// rows gets rows 1-24 while row 25 is blank, else the notice.
void encframe(encstate& e, const screenbuf& scr, int curx, int cury, bool curvis, std::string& out);

// The next frame redraws everything (after a resize, a resume, a hand-off).
void encrepaint(encstate& e);

// A new terminal size; 0 in either means not known and reads as 80x25.
void encsize(encstate& e, int cols, int rows);

// The SGR sequence taking the terminal from attribute from (-1: not known)
// to attribute to; empty when they are the same.
std::string encsgr(int from, int to, bool truecolor);

// The same without colours, attribute by its look: reverse video when its
// background is lighter than its text, bold for bright text, blink kept.
// Empty when the two look the same.
std::string encmonosgr(int from, int to);

// The terminal's settings from the environment: UTF-8 from the locale
// (LC_ALL, LC_CTYPE, LANG through setlocale), 24-bit colour from COLORTERM,
// no colours at all when NO_COLOR is set and not empty or TERM names a
// terminal of fewer than 8 colours (monofamily).
void encenv(encstate& e);

// Without terminfo, what the name tells: the DEC terminals of one colour
// (vt52, vt100, vt102, vt220, vt320, vt420 and their variants, "vt220-8bit"),
// and the monochrome variants terminfo marks with a part "m", "mono" or
// "m" and a digit ("linux-m", "xterm-mono", "putty-m1").
bool monofamily(std::string_view term);
