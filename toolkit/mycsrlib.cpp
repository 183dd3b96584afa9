#include "toolkit/mycsrlib.h"

#include "dos/screen/console.h"

void cursoff()
{
    // Only the start line is set; the end line keeps whatever it held,
    // which a hidden cursor makes irrelevant.
    setcursortype(0x20, cursorend());
}

void curson()
{
    textinfo ti;
    gettextinfo(&ti);
    if (ti.currmode == 1)
        setcursortype(12, 13);
    else
        setcursortype(6, 7);
}
