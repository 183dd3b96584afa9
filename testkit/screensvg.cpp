#include "testkit/screensvg.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <tuple>
#include <string_view>
#include <vector>

#include "dos/screen/cp437.h"
#include "dos/screen/palette.h"

namespace {

// A cell is 18x32 units, twice the 9x16 pixels of VGA text mode, so the
// lines of the box characters sit on whole units; the image is 720x400
// as the VGA shows it.
constexpr int cw = 18, ch = 32;
constexpr int midx = 9, midy = 16;  // where the lines of a cell cross
constexpr int thick = 2;            // a line, one VGA pixel
constexpr int apart = 3;            // a double line's strokes from the middle

// The arms of the box characters 0xB3-0xDA, up, down, left, right:
// 0 none, 1 single, 2 double. Code page 437 never mixes weights on one
// axis, so the left and right arms (and the up and down) weigh the same.
constexpr std::array<std::array<uint8_t, 4>, 40> arms = {{
    {1, 1, 0, 0},  // B3 │
    {1, 1, 1, 0},  // B4 ┤
    {1, 1, 2, 0},  // B5 ╡
    {2, 2, 1, 0},  // B6 ╢
    {0, 2, 1, 0},  // B7 ╖
    {0, 1, 2, 0},  // B8 ╕
    {2, 2, 2, 0},  // B9 ╣
    {2, 2, 0, 0},  // BA ║
    {0, 2, 2, 0},  // BB ╗
    {2, 0, 2, 0},  // BC ╝
    {2, 0, 1, 0},  // BD ╜
    {1, 0, 2, 0},  // BE ╛
    {0, 1, 1, 0},  // BF ┐
    {1, 0, 0, 1},  // C0 └
    {1, 0, 1, 1},  // C1 ┴
    {0, 1, 1, 1},  // C2 ┬
    {1, 1, 0, 1},  // C3 ├
    {0, 0, 1, 1},  // C4 ─
    {1, 1, 1, 1},  // C5 ┼
    {1, 1, 0, 2},  // C6 ╞
    {2, 2, 0, 1},  // C7 ╟
    {2, 0, 0, 2},  // C8 ╚
    {0, 2, 0, 2},  // C9 ╔
    {2, 0, 2, 2},  // CA ╩
    {0, 2, 2, 2},  // CB ╦
    {2, 2, 0, 2},  // CC ╠
    {0, 0, 2, 2},  // CD ═
    {2, 2, 2, 2},  // CE ╬
    {1, 0, 2, 2},  // CF ╧
    {2, 0, 1, 1},  // D0 ╨
    {0, 1, 2, 2},  // D1 ╤
    {0, 2, 1, 1},  // D2 ╥
    {2, 0, 0, 1},  // D3 ╙
    {1, 0, 0, 2},  // D4 ╘
    {0, 1, 0, 2},  // D5 ╒
    {0, 2, 0, 1},  // D6 ╓
    {2, 2, 1, 1},  // D7 ╫
    {1, 1, 2, 2},  // D8 ╪
    {1, 0, 1, 0},  // D9 ┘
    {0, 1, 0, 1},  // DA ┌
}};

bool isblank(uint8_t c) { return c == ' ' || c == 0 || c == 255; }
bool isbox(uint8_t c) { return c >= 0xB3 && c <= 0xDA; }
bool isblock(uint8_t c) { return (c >= 0xB0 && c <= 0xB2) || (c >= 0xDB && c <= 0xDF) || c == 0xFE; }

std::string colour(int c)
{
    static constexpr std::string_view hex = "0123456789abcdef";
    const rgb& v = vgapalette[static_cast<std::size_t>(c & 15)];
    std::string s = "#";
    for (int part : {v.r, v.g, v.b}) {
        s += hex[static_cast<std::size_t>(part >> 4)];
        s += hex[static_cast<std::size_t>(part & 15)];
    }
    return s;
}

struct box {
    int x, y, w, h;
};

void addrect(std::vector<box>& d, int x, int y, int w, int h)
{
    if (w > 0 && h > 0)
        d.push_back({x, y, w, h});
}

// Rectangles of one band (one y and height) that touch or overlap, as one.
std::vector<box> joinrows(std::vector<box> v)
{
    std::sort(v.begin(), v.end(),
              [](const box& a, const box& b) { return std::tie(a.y, a.h, a.x) < std::tie(b.y, b.h, b.x); });
    std::vector<box> out;
    for (const box& b : v) {
        if (!out.empty() && out.back().y == b.y && out.back().h == b.h && b.x <= out.back().x + out.back().w) {
            out.back().w = std::max(out.back().w, b.x + b.w - out.back().x);
            continue;
        }
        out.push_back(b);
    }
    return out;
}

// The same down the columns, x and y swapped.
std::vector<box> joincols(std::vector<box> v)
{
    for (box& b : v)
        b = {b.y, b.x, b.h, b.w};
    v = joinrows(v);
    for (box& b : v)
        b = {b.y, b.x, b.h, b.w};
    return v;
}

// The rectangles of one colour as path data, runs of a row joined (a
// frame's edge is one stroke, not one per cell) and then columns of equal
// runs, one rectangle a line.
std::string pathdata(const std::vector<box>& d)
{
    std::string out;
    for (const box& b : joincols(joinrows(d)))
        out += 'M' + std::to_string(b.x) + ' ' + std::to_string(b.y) + 'h' + std::to_string(b.w) + 'v' +
               std::to_string(b.h) + 'h' + std::to_string(-b.w) + "z\n";
    return out;
}

// One stroke of a box character along one axis, in cell units: across is
// where it stands on the other axis, lo and hi where it starts and ends.
struct stroke {
    int across, lo, hi;
};

// The strokes of one axis of a box character. mine: the weights of this
// axis's two arms (before, after); theirs: of the other axis's; len and
// mid: the cell's length and middle along this axis, midx/midy the other.
// A stroke of a double line is cut where an arm of the other axis leaves
// on its side (the inner corners of ╬ ╦ ╔), else it reaches the far
// stroke across (the outer corner of ╔); a single line meeting a double
// one stops at its near stroke where the double line goes on both ways
// (╟ ╤), else reaches its far one (╓ ╒).
std::vector<stroke> strokes(std::array<uint8_t, 2> mine, std::array<uint8_t, 2> theirs, int len, int mid, int othermid)
{
    std::vector<stroke> out;
    int w = mine[0] > mine[1] ? mine[0] : mine[1];
    int v = theirs[0] > theirs[1] ? theirs[0] : theirs[1];
    if (w == 0)
        return out;
    bool both = mine[0] != 0 && mine[1] != 0;
    bool through = theirs[0] != 0 && theirs[1] != 0;
    std::vector<int> offsets = w == 2 ? std::vector<int>{-apart, apart} : std::vector<int>{0};
    int half = thick / 2;
    for (int o : offsets) {
        // Where the arm before ends and the arm after starts, as offsets
        // from the middle: 0 where a single line crosses, else the near
        // or the far stroke of the double line across.
        int before = 0;
        bool cut = false;
        if (w == 2 && v == 2) {
            cut = theirs[o < 0 ? 0 : 1] != 0;
            before = cut ? -apart : apart;
        } else if (w == 1 && v == 2) {
            before = through ? -apart : apart;
        }
        int after = -before;
        int at = othermid + o - half;
        if (both && !cut) {
            out.push_back({at, 0, len});
            continue;
        }
        if (mine[0] != 0)
            out.push_back({at, 0, mid + before + half});
        if (mine[1] != 0)
            out.push_back({at, mid + after - half, len});
    }
    return out;
}

void boxshape(std::vector<box>& d, uint8_t c, int x0, int y0)
{
    const auto& a = arms[static_cast<std::size_t>(c - 0xB3)];
    std::array<uint8_t, 2> upright = {a[0], a[1]}, across = {a[2], a[3]};
    for (const stroke& s : strokes(across, upright, cw, midx, midy))
        addrect(d, x0 + s.lo, y0 + s.across, s.hi - s.lo, thick);
    for (const stroke& s : strokes(upright, across, ch, midy, midx))
        addrect(d, x0 + s.across, y0 + s.lo, thick, s.hi - s.lo);
}

// The shade of a block character: 4 for solid, 1-3 for ░ ▒ ▓.
int shade(uint8_t c) { return c >= 0xB0 && c <= 0xB2 ? c - 0xAF : 4; }

void blockshape(std::vector<box>& d, uint8_t c, int x0, int y0)
{
    switch (c) {
        case 0xDC:
            addrect(d, x0, y0 + ch / 2, cw, ch / 2);
            break;
        case 0xDD:
            addrect(d, x0, y0, cw / 2, ch);
            break;
        case 0xDE:
            addrect(d, x0 + cw / 2, y0, cw / 2, ch);
            break;
        case 0xDF:
            addrect(d, x0, y0, cw, ch / 2);
            break;
        case 0xFE:
            addrect(d, x0 + 3, y0 + 9, cw - 6, 14);
            break;
        default:
            addrect(d, x0, y0, cw, ch);
    }
}

void addtext(std::string& out, uint8_t c)
{
    switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += cp437utf8(c);
    }
}

struct bgrect {
    int x0, x1, y0, y1, bg;  // cells, end exclusive
};

// Backgrounds as few rectangles as runs of a row merge with the same run
// of the rows above, over one rectangle of the commonest colour: edges
// between cells of one colour would show as seams when the image is scaled.
std::string backgrounds(const screenbuf& scr)
{
    std::array<int, 8> count{};
    for (const auto& row : scr)
        for (const cell& c : row)
            ++count[static_cast<std::size_t>((c.attr >> 4) & 7)];
    int base = 0;
    for (int b = 1; b < 8; ++b)
        if (count[static_cast<std::size_t>(b)] > count[static_cast<std::size_t>(base)])
            base = b;
    std::vector<bgrect> rects;
    for (int y = 0; y < scrrows; ++y) {
        const auto& row = scr[static_cast<std::size_t>(y)];
        for (int x = 0; x < scrcols;) {
            int bg = (row[static_cast<std::size_t>(x)].attr >> 4) & 7;
            int end = x + 1;
            while (end < scrcols && ((row[static_cast<std::size_t>(end)].attr >> 4) & 7) == bg)
                ++end;
            if (bg != base) {
                bool merged = false;
                for (bgrect& r : rects)
                    if (r.y1 == y && r.x0 == x && r.x1 == end && r.bg == bg) {
                        r.y1 = y + 1;
                        merged = true;
                        break;
                    }
                if (!merged)
                    rects.push_back({x, end, y, y + 1, bg});
            }
            x = end;
        }
    }
    std::string out = "<g shape-rendering=\"crispEdges\">\n<rect width=\"" + std::to_string(scrcols * cw) +
                      "\" height=\"" + std::to_string(scrrows * ch) + "\" fill=\"" + colour(base) + "\"/>\n";
    for (const bgrect& r : rects)
        out += "<rect x=\"" + std::to_string(r.x0 * cw) + "\" y=\"" + std::to_string(r.y0 * ch) + "\" width=\"" +
               std::to_string((r.x1 - r.x0) * cw) + "\" height=\"" + std::to_string((r.y1 - r.y0) * ch) + "\" fill=\"" +
               colour(r.bg) + "\"/>\n";
    return out + "</g>\n";
}

// The foreground of every cell, the shapes as one path per colour and
// shade, the text as one element per run of a row in one colour; plain
// cells into plain, blinking ones into blink.
void foregrounds(const screenbuf& scr, std::string& plain, std::string& blink)
{
    std::map<std::tuple<bool, int, int>, std::vector<box>> paths;  // blink, shade, colour
    for (int y = 0; y < scrrows; ++y) {
        const auto& row = scr[static_cast<std::size_t>(y)];
        for (int x = 0; x < scrcols; ++x) {
            const cell& c = row[static_cast<std::size_t>(x)];
            std::tuple key = {(c.attr & 0x80) != 0, isblock(c.ch) ? shade(c.ch) : 4, c.attr & 15};
            if (isbox(c.ch))
                boxshape(paths[key], c.ch, x * cw, y * ch);
            else if (isblock(c.ch))
                blockshape(paths[key], c.ch, x * cw, y * ch);
        }
        for (int x = 0; x < scrcols;) {
            const cell& c = row[static_cast<std::size_t>(x)];
            if (isblank(c.ch) || isbox(c.ch) || isblock(c.ch)) {
                ++x;
                continue;
            }
            int attr = c.attr & 0x8F;
            std::string text;
            for (; x < scrcols; ++x) {
                const cell& n = row[static_cast<std::size_t>(x)];
                if (isblank(n.ch) || isbox(n.ch) || isblock(n.ch))
                    continue;
                if ((n.attr & 0x8F) != attr)
                    break;
                // Each character placed on its own: a font's advance is
                // never quite a cell, and some renderers take only the
                // first of a list of positions.
                text += "<tspan x=\"" + std::to_string(x * cw + midx) + "\">";
                addtext(text, n.ch);
                text += "</tspan>";
            }
            std::string& to = attr & 0x80 ? blink : plain;
            to += "<text y=\"" + std::to_string(y * ch + 24) + "\" fill=\"" + colour(attr) + "\">" + text + "</text>\n";
        }
    }
    for (const auto& [key, d] : paths) {
        auto [blinks, level, fg] = key;
        std::string& to = blinks ? blink : plain;
        to += "<path fill=\"" + colour(fg) + '"';
        if (level < 4)
            to += " fill-opacity=\"" + std::to_string(level * 25) + "%\"";
        to += " d=\"\n" + pathdata(d) + "\"/>\n";
    }
}

}  // namespace

std::string screensvg(const screenbuf& scr, const svgcursor& cur)
{
    std::string plain, blink;
    foregrounds(scr, plain, blink);
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(scrcols * cw / 2) +
                      "\" height=\"" + std::to_string(scrrows * ch / 2) + "\" viewBox=\"0 0 " +
                      std::to_string(scrcols * cw) + ' ' + std::to_string(scrrows * ch) + "\">\n";
    out += backgrounds(scr);
    out +=
        "<g font-family=\"'DejaVu Sans Mono','Liberation Mono',Consolas,'Courier New',monospace\" "
        "font-size=\"26\" font-weight=\"bold\" text-anchor=\"middle\">\n";
    out += plain;
    // The VGA blinks characters every 32 frames of 70 a second, half on,
    // and the cursor twice as fast.
    if (!blink.empty())
        out +=
            "<g>\n<animate attributeName=\"opacity\" values=\"1;0\" calcMode=\"discrete\" dur=\"0.46s\" "
            "repeatCount=\"indefinite\"/>\n" +
            blink + "</g>\n";
    out += "</g>\n";
    if (cur.shown && cur.col >= 1 && cur.col <= scrcols && cur.row >= 1 && cur.row <= scrrows) {
        int lines = cur.end > 7 ? 16 : 8;
        int top = cur.start * ch / lines;
        int bottom = (cur.end + 1) * ch / lines;
        if (bottom > ch)
            bottom = ch;
        const cell& c = scr[static_cast<std::size_t>(cur.row - 1)][static_cast<std::size_t>(cur.col - 1)];
        if (bottom > top)
            out += "<rect x=\"" + std::to_string((cur.col - 1) * cw) + "\" y=\"" +
                   std::to_string((cur.row - 1) * ch + top) + "\" width=\"" + std::to_string(cw) + "\" height=\"" +
                   std::to_string(bottom - top) + "\" fill=\"" + colour(c.attr) +
                   "\">\n<animate attributeName=\"opacity\" values=\"1;0\" calcMode=\"discrete\" dur=\"0.23s\" "
                   "repeatCount=\"indefinite\"/>\n</rect>\n";
    }
    return out + "</svg>\n";
}

std::string screensvg()
{
    svgcursor cur;
    cur.col = cursorcol();
    cur.row = cursorrow();
    cur.shown = cursorvisible();
    cur.start = cursorstart();
    cur.end = cursorend();
    return screensvg(screen(), cur);
}
