// Checks of the memory console for the tests: the text and colours of a
// run of cells, of a row, or of the whole screen against an expected one
// built up from a background, texts and frames.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dos/screen/console.h"

// Text and colours of a run of cells.
::testing::AssertionResult cellsare(int x, int y, const std::string& text, int attr);

// Row y holds text at column x and blanks elsewhere, all in attr: what a
// cleared screen with one message shows.
::testing::AssertionResult rowis(int y, int x, const std::string& text, int attr);

// An expected screen, built up from a background, texts and frames, and
// compared cell for cell.
struct wantscreen {
    screenbuf cells;
    explicit wantscreen(int attr);
    wantscreen& at(int x, int y, std::string_view text, int attr);
    wantscreen& box(int t, int b, int l, int r, int attr);  // single-line frame
    // The box with a shadow of the dialogs: a double-line frame from l to
    // r - 1, black on light grey with the cells inside, a full block down
    // column r and upper half blocks on row b + 1 from l + 1 to r, black on
    // blue.
    wantscreen& shadowbox(int l, int t, int r, int b);
};

// The whole screen (the memory console's, or scr) is want, cell for cell.
::testing::AssertionResult screenis(const wantscreen& want);
// The cells of scr where want holds anything but a blank (the lines, the
// shadow, texts) are want's.
::testing::AssertionResult marksare(const screenbuf& scr, const wantscreen& want);
