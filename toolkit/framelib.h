// Single-line and double-line frames, drawn in the current colours; the
// cells inside are left alone. Rows first, then columns.
//
// Nothing in the toolkit fails.
#pragma once

void frame(int t, int b, int l, int r);
void frame2(int t, int b, int l, int r);
