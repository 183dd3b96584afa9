/*
 * Compares screen cells with expected text and one attribute, stopping at the first mismatch; the
 * row check builds a full-width line and passes it to the cell check.
 */
#include "combiner/combtest.h"

::testing::AssertionResult cellsare(int x, int y, const std::string& text, int attr)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const cell& c = screencell(x + static_cast<int>(i), y);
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
    // Columns count from 1: x = 3 puts two blanks first, and x must be at least 1.
    std::string want = std::string(static_cast<std::size_t>(x - 1), ' ') + text;
    // Blanks fill the rest, so stray characters after the text fail too.
    want.resize(scrcols, ' ');
    return cellsare(1, y, want, attr);
}
