/*
 * Draws a frame from a given line set: top edge, both sides row by row, then the bottom edge.
 */
#include "toolkit/framelib.h"

#include "dos/screen/console.h"

namespace {

void drawframe(const lineset& ls, int t, int b, int l, int r)
{
    // Distances, not counts: columns 3 to 78 give w 75, so 74 line characters join the corners.
    int w = r - l, h = b - t;
    gotoxy(l, t);
    putch(ls.tl);
    for (int i = 1; i < w; ++i)
        putch(ls.hz);
    putch(ls.tr);
    for (int i = 1; i < h; ++i) {
        gotoxy(l, t + i);
        putch(ls.vt);
        gotoxy(r, t + i);
        putch(ls.vt);
    }
    gotoxy(l, b);
    putch(ls.bl);
    for (int i = 1; i < w; ++i)
        putch(ls.hz);
    putch(ls.br);
}

}  // namespace

void frame(int t, int b, int l, int r) { drawframe(singleline, t, b, l, r); }
void frame2(int t, int b, int l, int r) { drawframe(doubleline, t, b, l, r); }
