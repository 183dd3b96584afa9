#include "toolkit/myboxlib.h"

#include "dos/console.h"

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
    putch(0xC9);
    for (int i = 0; i < width - 2; ++i)
        putch(0xCD);
    putch(0xBB);
    putch(0xDB);
    for (int r = 2; r < h; ++r) {
        gotoxy(1, r);
        putch(0xBA);
        gotoxy(width, r);
        putch(0xBA);
        putch(0xDB);
    }
    gotoxy(1, h);
    putch(0xC8);
    for (int i = 0; i < width - 2; ++i)
        putch(0xCD);

    // The last cells of the bottom row go in with the whole screen as the
    // window: a character in the box window's bottom-right cell would
    // scroll that window up a row.
    window(1, 1, scrcols, scrrows);
    gotoxy(right - 2, bot);
    putch(0xCD);
    putch(0xBC);
    putch(0xDB);

    gotoxy(left + 1, bot + 1);
    textbackground(1);
    for (int i = 0; i < width; ++i)
        putch(0xDF);
    textbackground(7);
}
