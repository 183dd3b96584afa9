// The cells of a tmux pane for the shell tests (tm_cells in
// testkit/tmuxlib.sh), through the terminal model: capture-pane -e -p -N
// on standard input, one line a cell out, "ROW COL CHAR BG FG BOLD BLINK",
// or "ROW COL blank BG" for a blank on a background of its own; blanks on
// the terminal's default background are left out (how a repaint sets the
// foreground of a blank is its own business). Colours are DOS numbers,
// -1 the terminal's default.
#include <cstdio>
#include <string>

#include "testkit/files.h"
#include "testkit/vscreen.h"

int main()
{
    using testkit::vscreen;
    vscreen s = testkit::fromcapture(testkit::readfile("/dev/stdin"), vscreen::maxcols, vscreen::maxrows);
    for (int y = 1; y <= s.rows; ++y)
        for (int x = 1; x <= s.cols; ++x) {
            const testkit::vcell& v = s.at(x, y);
            if (v.ch != " ")
                std::printf("%d %d %s %d %d %d %d\n", y, x, v.ch.c_str(), v.bg, v.fg, v.bold, v.blink);
            else if (v.bg != -1)
                std::printf("%d %d blank %d\n", y, x, v.bg);
        }
    return 0;
}
