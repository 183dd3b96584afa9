// The screen images read back as a viewer draws them: the rectangles
// and characters an SVG of a screen holds, against the cells it was made
// from; and the images the documents link to, there.
#include "testkit/screensvg.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dos/screen/cp437.h"
#include "dos/screen/palette.h"
#include "testkit/files.h"

namespace {

std::string hexof(int c)
{
    const rgb& v = vgapalette[static_cast<std::size_t>(c)];
    std::array<char, 8> s{};
    std::snprintf(s.data(), s.size(), "#%02x%02x%02x", v.r, v.g, v.b);
    return s.data();
}

// The value of attribute name in the element starting at at, "" if none.
std::string attrof(const std::string& svg, std::size_t at, const std::string& name)
{
    std::size_t end = svg.find('>', at);
    std::size_t p = svg.find(' ' + name + "=\"", at);
    if (p == std::string::npos || p > end)
        return "";
    p += name.size() + 3;
    return svg.substr(p, svg.find('"', p) - p);
}

int num(const std::string& s) { return s.empty() ? 0 : std::stoi(s); }

struct shape {
    int x, y, w, h;
    std::string fill;
    bool blinks;
};

// Where the blinking group is: everything between its animate and its end.
bool inblink(const std::string& svg, std::size_t at)
{
    std::size_t g = svg.find("dur=\"0.46s\"");
    return g != std::string::npos && at > g && at < svg.find("</g>", g);
}

// Every rectangle, as rect elements and as the subpaths of paths.
std::vector<shape> shapes(const std::string& svg)
{
    std::vector<shape> out;
    for (std::size_t at = svg.find("<rect"); at != std::string::npos; at = svg.find("<rect", at + 1))
        out.push_back({num(attrof(svg, at, "x")), num(attrof(svg, at, "y")), num(attrof(svg, at, "width")),
                       num(attrof(svg, at, "height")), attrof(svg, at, "fill"), inblink(svg, at)});
    for (std::size_t at = svg.find("<path"); at != std::string::npos; at = svg.find("<path", at + 1)) {
        std::string d = attrof(svg, at, "d");
        std::string fill = attrof(svg, at, "fill");
        if (!attrof(svg, at, "fill-opacity").empty())
            fill += '/' + attrof(svg, at, "fill-opacity");
        for (std::size_t m = d.find('M'); m != std::string::npos; m = d.find('M', m + 1)) {
            shape s{0, 0, 0, 0, fill, inblink(svg, at)};
            int back = 0;
            EXPECT_EQ(std::sscanf(d.c_str() + m, "M%d %dh%dv%dh%dz", &s.x, &s.y, &s.w, &s.h, &back), 5);
            EXPECT_EQ(back, -s.w);
            out.push_back(s);
        }
    }
    return out;
}

struct glyph {
    int col, row;
    std::string text;
    std::string fill;
    bool blinks;
};

std::string unescaped(std::string s)
{
    for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        for (std::size_t p; (p = s.find(from)) != std::string::npos;)
            s.replace(p, std::string_view(from).size(), to);
    return s;
}

// Every character drawn as text, with the cell its centre and baseline
// fall in.
std::vector<glyph> glyphs(const std::string& svg)
{
    std::vector<glyph> out;
    for (std::size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
        int y = num(attrof(svg, at, "y"));
        std::size_t end = svg.find("</text>", at);
        for (std::size_t t = svg.find("<tspan", at); t < end; t = svg.find("<tspan", t + 1)) {
            std::size_t open = svg.find('>', t) + 1;
            std::string text = unescaped(svg.substr(open, svg.find("</tspan>", t) - open));
            out.push_back(
                {num(attrof(svg, t, "x")) / 18 + 1, y / 32 + 1, text, attrof(svg, at, "fill"), inblink(svg, at)});
        }
    }
    return out;
}

screenbuf blankscreen(uint8_t attr)
{
    screenbuf s;
    for (auto& row : s)
        row.fill(cell{' ', attr});
    return s;
}

TEST(Screensvg, EveryCellShowsItsBackgroundOnce)
{
    // Boxes, a shadow, runs that merge down the rows and runs that don't.
    screenbuf s = blankscreen(0x17);
    for (int y = 3; y < 19; ++y)
        for (int x = 10; x < 60; ++x)
            s[y][x].attr = 0x70;
    for (int y = 19; y < 23; ++y)
        for (int x = 20 + y; x < 70; ++x)
            s[y][x].attr = static_cast<uint8_t>(0x4F | (y % 2) << 5);
    s[24][79].attr = 0x00;
    s[10][30] = cell{'A', 0x5E};

    std::vector<shape> all = shapes(screensvg(s, svgcursor{}));
    std::map<std::pair<int, int>, std::string> painted;
    for (int y = 0; y < scrrows; ++y)
        for (int x = 0; x < scrcols; ++x)
            for (const shape& r : all)
                if (r.w >= 18 && r.h >= 32 && r.x <= x * 18 && x * 18 + 18 <= r.x + r.w && r.y <= y * 32 &&
                    y * 32 + 32 <= r.y + r.h)
                    painted[{x, y}] = r.fill;  // the last drawn wins
    for (int y = 0; y < scrrows; ++y)
        for (int x = 0; x < scrcols; ++x)
            ASSERT_EQ((painted[{x, y}]), hexof(s[y][x].attr >> 4 & 7)) << "cell " << x + 1 << "," << y + 1;
    // Edges between cells of one colour would show when scaled: the 440
    // cells of one colour in rows 4-19 take one rectangle, not one a row.
    int grey = 0;
    for (const shape& r : all)
        grey += r.fill == hexof(7);
    EXPECT_EQ(grey, 4);  // above the magenta cell, beside it, below it
}

TEST(Screensvg, EveryCharacterStandsInItsCellInItsColour)
{
    screenbuf s = blankscreen(0x1E);
    auto put = [&](int x, int y, std::string_view text, uint8_t attr) {
        for (char c : text)
            s[y - 1][x++ - 1] = cell{static_cast<uint8_t>(c), attr};
    };
    put(1, 1, "Top left", 0x1E);
    put(70, 25, "<.PRO> & x", 0x70);
    put(40, 12, "Y", 0x1F);
    put(41, 12, "N", 0x1E);
    s[5][5] = cell{0x81, 0x1E};  // ü
    s[5][6] = cell{0x00, 0x1E};  // blank, like space and 255
    s[5][7] = cell{0xFF, 0x1E};

    std::map<std::pair<int, int>, glyph> drawn;
    for (const glyph& g : glyphs(screensvg(s, svgcursor{})))
        EXPECT_TRUE(drawn.emplace(std::pair{g.col, g.row}, g).second) << "two characters in " << g.col << "," << g.row;
    for (int y = 1; y <= scrrows; ++y)
        for (int x = 1; x <= scrcols; ++x) {
            const cell& c = s[y - 1][x - 1];
            auto at = drawn.find({x, y});
            if (c.ch == ' ' || c.ch == 0 || c.ch == 0xFF) {
                EXPECT_EQ(at, drawn.end()) << "a blank drawn at " << x << "," << y;
                continue;
            }
            ASSERT_NE(at, drawn.end()) << "nothing drawn at " << x << "," << y;
            EXPECT_EQ(at->second.text, cp437utf8(c.ch)) << x << "," << y;
            EXPECT_EQ(at->second.fill, hexof(c.attr & 15)) << x << "," << y;
        }
}

// A glyph's pixels in its 18x32 cell, drawn alone on a black screen.
using raster = std::array<std::array<bool, 18>, 32>;

raster drawglyph(uint8_t ch)
{
    screenbuf s = blankscreen(0x07);
    s[12][40] = cell{ch, 0x07};
    raster r{};
    for (const shape& b : shapes(screensvg(s, svgcursor{}))) {
        if (b.fill == hexof(0))
            continue;
        for (int y = b.y; y < b.y + b.h; ++y)
            for (int x = b.x; x < b.x + b.w; ++x) {
                EXPECT_TRUE(x >= 720 && x < 738 && y >= 384 && y < 416) << "outside its cell: " << x << "," << y;
                if (x >= 720 && x < 738 && y >= 384 && y < 416)
                    r[y - 384][x - 720] = true;
            }
    }
    return r;
}

// The strokes crossing one edge of the cell: how many, and whether they
// sit around its middle, so that they meet the neighbour's.
std::string crossing(const raster& r, char edge)
{
    std::vector<bool> line;
    for (int i = 0; i < (edge == 'u' || edge == 'd' ? 18 : 32); ++i)
        line.push_back(edge == 'u' ? r[0][i] : edge == 'd' ? r[31][i] : edge == 'l' ? r[i][0] : r[i][17]);
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < static_cast<int>(line.size()); ++i)
        if (line[i] && (i == 0 || !line[i - 1]))
            runs.push_back({i, i});
        else if (line[i])
            runs.back().second = i;
    int mid = static_cast<int>(line.size()) / 2;
    if (runs.size() == 1 && runs[0].first <= mid && runs[0].second >= mid - 1)
        return "1";
    if (runs.size() == 2 && runs[0].second < mid - 1 && runs[1].first > mid &&
        mid - runs[0].second == runs[1].first - mid + 1)
        return "2";
    return runs.empty() ? "0" : "?";
}

int parts(raster r)
{
    int n = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 18; ++x) {
            if (!r[y][x])
                continue;
            ++n;
            std::vector<std::pair<int, int>> todo = {{x, y}};
            r[y][x] = false;
            while (!todo.empty()) {
                auto [a, b] = todo.back();
                todo.pop_back();
                for (auto [da, db] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                    if (a + da >= 0 && a + da < 18 && b + db >= 0 && b + db < 32 && r[b + db][a + da]) {
                        r[b + db][a + da] = false;
                        todo.push_back({a + da, b + db});
                    }
            }
        }
    return n;
}

TEST(Screensvg, BoxCharactersMeetTheirNeighboursAsTheirShapesSay)
{
    // By their Unicode shapes: the arms up, down, left and right (0 none,
    // 1 single, 2 double), and the separate strokes the glyph is made of,
    // the double lines' inner corners left open.
    struct {
        const char* glyph;
        const char* arms;
        int parts;
    } boxes[] = {
        {"│", "1100", 1}, {"┤", "1110", 1}, {"╡", "1120", 1}, {"╢", "2210", 2}, {"╖", "0210", 1}, {"╕", "0120", 1},
        {"╣", "2220", 3}, {"║", "2200", 2}, {"╗", "0220", 2}, {"╝", "2020", 2}, {"╜", "2010", 1}, {"╛", "1020", 1},
        {"┐", "0110", 1}, {"└", "1001", 1}, {"┴", "1011", 1}, {"┬", "0111", 1}, {"├", "1101", 1}, {"─", "0011", 1},
        {"┼", "1111", 1}, {"╞", "1102", 1}, {"╟", "2201", 2}, {"╚", "2002", 2}, {"╔", "0202", 2}, {"╩", "2022", 3},
        {"╦", "0222", 3}, {"╠", "2202", 3}, {"═", "0022", 2}, {"╬", "2222", 4}, {"╧", "1022", 2}, {"╨", "2011", 1},
        {"╤", "0122", 2}, {"╥", "0211", 1}, {"╙", "2001", 1}, {"╘", "1002", 1}, {"╒", "0102", 1}, {"╓", "0201", 1},
        {"╫", "2211", 1}, {"╪", "1122", 1}, {"┘", "1010", 1}, {"┌", "0101", 1},
    };
    std::set<int> seen;
    for (const auto& b : boxes) {
        int ch = unicp437(utf8decode(b.glyph));
        ASSERT_GE(ch, 0) << b.glyph;
        seen.insert(ch);
        raster r = drawglyph(static_cast<uint8_t>(ch));
        std::string arms = crossing(r, 'u') + crossing(r, 'd') + crossing(r, 'l') + crossing(r, 'r');
        EXPECT_EQ(arms, b.arms) << b.glyph;
        EXPECT_EQ(parts(r), b.parts) << b.glyph;
    }
    EXPECT_EQ(seen.size(), 40u);
}

TEST(Screensvg, BlocksFillTheirPartOfTheCell)
{
    struct {
        uint8_t ch;
        int x0, y0, x1, y1;  // the part filled, in the 18x32 cell
    } blocks[] = {
        {0xDB, 0, 0, 18, 32}, {0xDC, 0, 16, 18, 32}, {0xDD, 0, 0, 9, 32}, {0xDE, 9, 0, 18, 32}, {0xDF, 0, 0, 18, 16},
    };
    for (const auto& b : blocks) {
        raster r = drawglyph(b.ch);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 18; ++x)
                ASSERT_EQ(r[y][x], x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1)
                    << cp437utf8(b.ch) << " at " << x << "," << y;
    }
    // The shades: the whole cell in the foreground at a quarter, a half,
    // three quarters.
    for (auto [ch, opacity] : {std::pair{0xB0, "25%"}, {0xB1, "50%"}, {0xB2, "75%"}}) {
        screenbuf s = blankscreen(0x07);
        s[0][0] = cell{static_cast<uint8_t>(ch), 0x1E};
        std::vector<shape> all = shapes(screensvg(s, svgcursor{}));
        ASSERT_FALSE(all.empty());
        const shape& last = all.back();
        EXPECT_EQ(last.fill, hexof(14) + '/' + opacity);
        EXPECT_EQ(std::tuple(last.x, last.y, last.w, last.h), std::tuple(0, 0, 18, 32));
    }
}

TEST(Screensvg, BlinkingCellsAndTheCursorBlinkAndNothingElse)
{
    screenbuf s = blankscreen(0x70);
    s[15][33] = cell{'<', 0xF0};
    s[15][34] = cell{'P', 0x70};
    s[15][35] = cell{0xDB, 0x84};
    s[15][36] = cell{0xC4, 0x70};
    svgcursor cur{20, 8, true, 6, 7};
    s[7][19].attr = 0x1E;
    std::string svg = screensvg(s, cur);

    std::map<std::string, bool> blinks;
    for (const glyph& g : glyphs(svg))
        blinks[g.text] = g.blinks;
    EXPECT_EQ(blinks, (std::map<std::string, bool>{{"<", true}, {"P", false}}));
    std::vector<shape> fg;
    for (const shape& r : shapes(svg))
        if (r.w < 18 * 80)
            fg.push_back(r);
    // The background of the blinking cells stays; the block blinks, the
    // line doesn't, and the cursor, below its cell in that cell's
    // foreground, blinks at its own rate.
    std::size_t c = svg.find("dur=\"0.23s\"");
    ASSERT_NE(c, std::string::npos);
    std::size_t rect = svg.rfind("<rect", c);
    EXPECT_EQ(std::tuple(num(attrof(svg, rect, "x")), num(attrof(svg, rect, "y")), num(attrof(svg, rect, "width")),
                         num(attrof(svg, rect, "height")), attrof(svg, rect, "fill")),
              std::tuple(19 * 18, 7 * 32 + 24, 18, 8, hexof(14)));
    bool block = false, line = false;
    for (const shape& r : fg) {
        if (r.fill == hexof(4) && r.x == 35 * 18) {
            block = true;
            EXPECT_TRUE(r.blinks);
        }
        if (r.fill == hexof(0) && r.x == 36 * 18) {
            line = true;
            EXPECT_FALSE(r.blinks);
        }
        if (r.fill != hexof(4) && r.fill != hexof(0) && r.fill != hexof(14) && r.fill != hexof(1))
            ADD_FAILURE() << "a rectangle in " << r.fill;
    }
    EXPECT_TRUE(block && line);

    cur.shown = false;
    EXPECT_EQ(screensvg(s, cur).find("0.23s"), std::string::npos) << "a hidden cursor drawn";
}

}  // namespace

namespace {

TEST(Screenimages, EveryImageTheDocumentsShowIsKept)
{
    // A screen renamed or dropped would leave its link to an old file or
    // to none; the README shows at least the two first screens.
    std::string root = VOXTAL_SOURCE_DIR;
    int shown = 0;
    for (auto [doc, prefix] : {std::pair{"/README.md", "](docs/screens/"}, {"/docs/screens.md", "](screens/"}}) {
        std::string text = testkit::readfile(root + doc);
        for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
            std::size_t start = at + 2;
            std::string link = text.substr(start, text.find(')', start) - start);
            std::string file = root + (doc == std::string("/README.md") ? "/" : "/docs/") + link;
            EXPECT_TRUE(std::filesystem::is_regular_file(file)) << doc << " shows " << link << ", not kept";
            shown += doc == std::string("/README.md");
        }
    }
    EXPECT_GE(shown, 2);
}

}  // namespace
