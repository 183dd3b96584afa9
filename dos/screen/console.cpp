// The cell model behind the console services. Pure state, no I/O.
#include "dos/screen/console.h"

namespace {

// Window and cursor are 1-based screen coordinates, while scr is indexed from 0, hence the - 1 at
// each access. The cursor stays inside the window: every function that moves it keeps it there,
// and putch relies on that to index scr unchecked.
struct constate {
    screenbuf scr;
    int left = 1, top = 1, right = scrcols, bottom = scrrows;  // window
    int x = 1, y = 1;                                          // cursor, screen coordinates
    uint8_t attr = 0x07;
    int cstart = 6, cend = 7;
    long beeps = 0;
    beephook onbeep = nullptr;
};

constate con;

// Since r is 1-based, scr[r] is the row below scr[r - 1]. Going from the top down reads each row
// before it is overwritten. Cells outside the window stay as they are.
void scrollup()
{
    for (int r = con.top; r < con.bottom; ++r)
        for (int c = con.left; c <= con.right; ++c)
            con.scr[r - 1][c - 1] = con.scr[r][c - 1];
    for (int c = con.left; c <= con.right; ++c)
        con.scr[con.bottom - 1][c - 1] = cell{' ', con.attr};
}

}  // namespace

void conreset()
{
    // The hook belongs to the back end, not to the screen state, so it outlives the reset.
    beephook h = con.onbeep;
    con = constate{};
    con.onbeep = h;
    for (auto& row : con.scr)
        row.fill(cell{' ', 0x07});
}

void clrscr()
{
    for (int r = con.top; r <= con.bottom; ++r)
        for (int c = con.left; c <= con.right; ++c)
            con.scr[r - 1][c - 1] = cell{' ', con.attr};
    con.x = con.left;
    con.y = con.top;
}

void gotoxy(int x, int y)
{
    // In a window from column 10 to 20, x = 11 gives column 20 and is accepted; x = 12 gives 21
    // and the cursor stays put.
    int sx = con.left + x - 1, sy = con.top + y - 1;
    if (x < 1 || y < 1 || sx > con.right || sy > con.bottom)
        return;
    con.x = sx;
    con.y = sy;
}

// Keeps the background and replaces foreground and blink together: 14 over 0xD0 gives 0x5E, so a
// colour without 128 ends blinking.
void textcolor(int color) { con.attr = static_cast<uint8_t>((con.attr & 0x70) | (color & 0x8F)); }

void textbackground(int color) { con.attr = static_cast<uint8_t>((con.attr & 0x8F) | ((color & 0x07) << 4)); }

void beep() { putch(7); }

void putch(int ch)
{
    uint8_t c = static_cast<uint8_t>(ch);
    if (c == 7) {
        ++con.beeps;
        if (con.onbeep)
            con.onbeep();
        return;
    }
    if (c == 8) {
        if (con.x > con.left)
            --con.x;
        return;
    }
    con.scr[con.y - 1][con.x - 1] = cell{c, con.attr};
    // The wrap comes right after the write, not before the next one, so filling the window's
    // bottom right cell scrolls at once. Codes other than 7 and 8, line feed and carriage return
    // among them, are stored as cells.
    if (++con.x > con.right) {
        con.x = con.left;
        if (++con.y > con.bottom) {
            con.y = con.bottom;
            scrollup();
        }
    }
}

void cputs(std::string_view s)
{
    for (char c : s)
        putch(static_cast<unsigned char>(c));
}

void window(int left, int top, int right, int bottom)
{
    // A bad rectangle is refused whole: window and cursor keep their values.
    if (left < 1 || top < 1 || right > scrcols || bottom > scrrows || left > right || top > bottom)
        return;
    con.left = left;
    con.top = top;
    con.right = right;
    con.bottom = bottom;
    con.x = left;
    con.y = top;
}

void gettextinfo(textinfo* ti)
{
    ti->winleft = con.left;
    ti->wintop = con.top;
    ti->winright = con.right;
    ti->winbottom = con.bottom;
    ti->attribute = con.attr;
    ti->currmode = 3;
    ti->screenwidth = scrcols;
    ti->screenheight = scrrows;
    ti->curx = wherex();
    ti->cury = wherey();
}

int wherex() { return con.x - con.left + 1; }
int wherey() { return con.y - con.top + 1; }

void setcursortype(int start, int end)
{
    con.cstart = start & 0xFF;
    con.cend = end & 0xFF;
}

const screenbuf& screen() { return con.scr; }
// Nothing is checked here: x must be 1 to 80 and y 1 to 25.
const cell& screencell(int x, int y) { return con.scr[y - 1][x - 1]; }
int cursorcol() { return con.x; }
int cursorrow() { return con.y; }
bool cursorvisible() { return (con.cstart & 0x20) == 0; }
int cursorstart() { return con.cstart; }
int cursorend() { return con.cend; }
long beepcount() { return con.beeps; }
void setbeephook(beephook h) { con.onbeep = h; }

std::string rowtext(int y)
{
    std::string s;
    for (const cell& c : con.scr[y - 1])
        s += static_cast<char>(c.ch);
    return s;
}
