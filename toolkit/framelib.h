// Single-line and double-line frames, drawn in the current colours; the
// cells inside are left alone. Rows first, then columns.
//
// Nothing in the toolkit fails.
#pragma once

// The code page 437 line characters of a frame: corners, horizontal and
// vertical line.
struct lineset {
    int tl, hz, tr, vt, bl, br;
};

constexpr lineset singleline{0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
constexpr lineset doubleline{0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC};

void frame(int t, int b, int l, int r);
void frame2(int t, int b, int l, int r);
