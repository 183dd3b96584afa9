#include "toolkit/framelib.h"

#include "dos/console.h"

namespace {

struct lineset {
    int tl, hz, tr, vt, bl, br;
};

constexpr lineset single{0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
constexpr lineset dbl{0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC};

void drawframe(const lineset& ls, int t, int b, int l, int r)
{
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

void frame(int t, int b, int l, int r) { drawframe(single, t, b, l, r); }
void frame2(int t, int b, int l, int r) { drawframe(dbl, t, b, l, r); }
