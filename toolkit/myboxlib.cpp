#include "toolkit/myboxlib.h"

#include "dos/screen/console.h"
#include "toolkit/framelib.h"

namespace {

// The shadow: a full block down the right side, an upper half block along
// the bottom.
constexpr int shadowside = 0xDB;
constexpr int shadowbase = 0xDF;

}  // namespace

void mywindow1(int left, int top, int right, int bot)
{
    int width = right - left;
    window(left, top, right, bot);
    textcolor(0);
    textbackground(7);
    clrscr();

    // Window-relative from here: column width is screen column right - 1.
    int h = bot - top + 1;
    gotoxy(1, 1);
    putch(doubleline.tl);
    for (int i = 0; i < width - 2; ++i)
        putch(doubleline.hz);
    putch(doubleline.tr);
    putch(shadowside);
    for (int r = 2; r < h; ++r) {
        gotoxy(1, r);
        putch(doubleline.vt);
        gotoxy(width, r);
        putch(doubleline.vt);
        putch(shadowside);
    }
    gotoxy(1, h);
    putch(doubleline.bl);
    for (int i = 0; i < width - 2; ++i)
        putch(doubleline.hz);

    // The last cells of the bottom row go in with the whole screen as the
    // window: a character in the box window's bottom-right cell would
    // scroll that window up a row.
    window(1, 1, scrcols, scrrows);
    gotoxy(right - 2, bot);
    putch(doubleline.hz);
    putch(doubleline.br);
    putch(shadowside);

    gotoxy(left + 1, bot + 1);
    textbackground(1);
    for (int i = 0; i < width; ++i)
        putch(shadowbase);
    textbackground(7);
}
