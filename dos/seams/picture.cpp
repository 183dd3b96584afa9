/*
 * Walks the screen's cells row by row, trimming each row as it ends and the empty rows once all
 * are in.
 */
#include "dos/seams/picture.h"

#include "dos/screen/console.h"
#include "dos/screen/cp437.h"

std::string screenpicture()
{
    std::string pic;
    for (int y = 1; y <= scrrows; ++y) {
        std::string row;
        // Counted in bytes, as one cell's UTF-8 shape may take several; a row of blanks leaves it
        // 0.
        std::size_t keep = 0;
        for (int x = 1; x <= scrcols; ++x) {
            uint8_t c = screencell(x, y).ch;
            row += c == 0 ? std::string_view(" ") : cp437utf8(c);
            if (c != ' ' && c != 0)
                keep = row.size();
        }
        row.resize(keep);
        pic += row;
        pic += '\n';
    }
    // Blank rows at the bottom say nothing; the rows above keep their places.
    while (pic.size() >= 2 && pic.compare(pic.size() - 2, 2, "\n\n") == 0)
        pic.pop_back();
    return pic;
}
