/*
 * Compares screen cells with expected ones, character and attribute both, and stops at the first
 * mismatch with a failure that gives its place and values. Short checks pass a string straight to
 * the cell loop; larger ones paint a wantscreen by chained calls, where a later call overwrites
 * what an earlier one put in the same cells. Columns and rows count from 1 throughout, so each
 * array access subtracts 1.
 */
#include "testkit/screencheck.h"

::testing::AssertionResult cellsare(int x, int y, const std::string& text, int attr)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const cell& c = screencell(x + static_cast<int>(i), y);
        // The cast keeps codes from 0x80 up positive where char is signed; without it they would
        // never equal the cell's code.
        if (c.ch != static_cast<unsigned char>(text[i]) || c.attr != attr)
            return ::testing::AssertionFailure()
                   << "at (" << x + static_cast<int>(i) << "," << y << ") want '" << text[i] << "'/" << std::hex << attr
                   << " got '" << static_cast<char>(c.ch) << "'/" << static_cast<int>(c.attr) << "; row: \""
                   << rowtext(y) << "\"";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult rowis(int y, int x, const std::string& text, int attr)
{
    // With x = 3 and "Hi" this gives two blanks, then "Hi", and the resize fills the rest of the
    // row with blanks. x must be at least 1.
    std::string want = std::string(static_cast<std::size_t>(x - 1), ' ') + text;
    want.resize(scrcols, ' ');
    return cellsare(1, y, want, attr);
}

wantscreen::wantscreen(int attr)
{
    for (auto& row : cells)
        row.fill(cell{' ', static_cast<uint8_t>(attr)});
}

wantscreen& wantscreen::at(int x, int y, std::string_view text, int attr)
{
    // Neither the position nor the length is checked: the text must fit between column x and the
    // end of the row.
    for (std::size_t i = 0; i < text.size(); ++i)
        cells[y - 1][x - 1 + i] = cell{static_cast<uint8_t>(text[i]), static_cast<uint8_t>(attr)};
    return *this;
}

wantscreen& wantscreen::box(int t, int b, int l, int r, int attr)
{
    auto a = static_cast<uint8_t>(attr);
    for (int x = l; x <= r; ++x) {
        cells[t - 1][x - 1] = cell{0xC4, a};
        cells[b - 1][x - 1] = cell{0xC4, a};
    }
    for (int y = t; y <= b; ++y) {
        cells[y - 1][l - 1] = cell{0xB3, a};
        cells[y - 1][r - 1] = cell{0xB3, a};
    }
    // The corners come last because both loops above have written edge pieces into these four
    // cells.
    cells[t - 1][l - 1] = cell{0xDA, a};
    cells[t - 1][r - 1] = cell{0xBF, a};
    cells[b - 1][l - 1] = cell{0xC0, a};
    cells[b - 1][r - 1] = cell{0xD9, a};
    return *this;
}

wantscreen& wantscreen::shadowbox(int l, int t, int r, int b)
{
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x) {
            int ch = ' ';
            // Column r is tested first since it belongs to the shadow on every row, the top one
            // included; the frame's right edge is therefore r - 1.
            if (x == r)
                ch = 0xDB;
            else if (y == t)
                ch = x == l ? 0xC9 : x == r - 1 ? 0xBB : 0xCD;
            else if (y == b)
                ch = x == l ? 0xC8 : x == r - 1 ? 0xBC : 0xCD;
            else if (x == l || x == r - 1)
                ch = 0xBA;
            cells[y - 1][x - 1] = cell{static_cast<uint8_t>(ch), 0x70};
        }
    // cells[b] is row b + 1, counted from 1; a box that ends on the last row has no room for this
    // part of the shadow.
    if (b < scrrows)
        for (int x = l + 1; x <= r; ++x)
            cells[b][x - 1] = cell{0xDF, 0x10};
    return *this;
}

::testing::AssertionResult marksare(const screenbuf& scr, const wantscreen& want)
{
    for (int y = 1; y <= scrrows; ++y)
        for (int x = 1; x <= scrcols; ++x) {
            const cell& got = scr[y - 1][x - 1];
            const cell& w = want.cells[y - 1][x - 1];
            // A blank in want matches anything, whatever its attribute, so the background given to
            // wantscreen plays no part here.
            if (w.ch != ' ' && !(got == w))
                return ::testing::AssertionFailure()
                       << "at (" << x << "," << y << "): want " << std::hex << static_cast<int>(w.ch) << "/"
                       << static_cast<int>(w.attr) << " got " << static_cast<int>(got.ch) << "/"
                       << static_cast<int>(got.attr);
        }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult screenis(const wantscreen& want)
{
    for (int y = 1; y <= scrrows; ++y)
        for (int x = 1; x <= scrcols; ++x) {
            const cell& got = screencell(x, y);
            const cell& w = want.cells[y - 1][x - 1];
            // Blanks count too: a blank in the wrong colour is a difference.
            if (!(got == w)) {
                std::string wrow;
                for (const cell& c : want.cells[y - 1])
                    wrow += static_cast<char>(c.ch);
                return ::testing::AssertionFailure()
                       << "first difference at (" << x << "," << y << "): want '" << static_cast<char>(w.ch) << "'/"
                       << std::hex << static_cast<int>(w.attr) << " got '" << static_cast<char>(got.ch) << "'/"
                       << static_cast<int>(got.attr) << "\n want row: \"" << wrow << "\"\n  got row: \"" << rowtext(y)
                       << "\"";
            }
        }
    return ::testing::AssertionSuccess();
}
