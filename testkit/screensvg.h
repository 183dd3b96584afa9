// The screen as an SVG image: each cell in its VGA colours, the box and
// block characters of code page 437 drawn as shapes so they join whatever
// the reader's fonts, the other characters as text centred in their cells,
// blinking cells and the cursor blinking at the VGA rates. For the images
// of the screens kept beside their text pictures.
//
// Nothing here fails.
#pragma once

#include <string>

#include "dos/screen/console.h"

struct svgcursor {
    int col = 1, row = 1;  // 1-based screen coordinates
    bool shown = false;
    int start = 6, end = 7;  // scan lines, of 8 (of 16 when end is above 7)
};

std::string screensvg(const screenbuf& scr, const svgcursor& cur);

// The console now, cursor included.
std::string screensvg();
