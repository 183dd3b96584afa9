// The frame encoder: minimal cursor moves and SGR changes, code page 437 as
// UTF-8 or ASCII. Autowrap is off while the console owns the terminal, so
// writing column 80 never scrolls; the column after it is taken as unknown
// because terminals disagree about where the cursor then stands.
#include "dos/terminal/encoder.h"

#include <langinfo.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <string_view>

#include "dos/screen/cp437.h"
#include "dos/screen/palette.h"

namespace {

// DOS numbers the colours blue-green-red, ANSI red-green-blue.
constexpr std::array<int, 8> ansicolour = {0, 4, 2, 6, 1, 5, 3, 7};

void addnum(std::string& out, int n) { out += std::to_string(n); }

void addparam(std::string& p, std::string_view s)
{
    if (!p.empty())
        p += ';';
    p += s;
}

std::string colourparam(int colour, bool background, bool truecolor)
{
    if (truecolor) {
        const rgb& c = vgapalette[static_cast<std::size_t>(colour)];
        return (background ? "48;2;" : "38;2;") + std::to_string(c.r) + ';' + std::to_string(c.g) + ';' +
               std::to_string(c.b);
    }
    int a = ansicolour[static_cast<std::size_t>(colour & 7)];
    if (background)
        return std::to_string(40 + a);
    return std::to_string((colour & 8 ? 90 : 30) + a);
}

// A blank shows only its background, so it may keep whatever foreground
// and blink the terminal has set.
bool isblank(uint8_t ch) { return ch == ' ' || ch == 0 || ch == 255; }

// Light as the eye takes it (ITU-R BT.601 weights), for the choice of
// reverse video.
int lightness(int colour)
{
    const rgb& c = vgapalette[static_cast<std::size_t>(colour)];
    return 299 * c.r + 587 * c.g + 114 * c.b;
}

// How an attribute looks without colours.
struct monolook {
    bool bold, blink, reverse;
};

monolook lookof(int attr)
{
    return {(attr & 0x08) != 0, (attr & 0x80) != 0, lightness((attr >> 4) & 0x07) > lightness(attr & 0x0F)};
}

// The attribute of that look that the frame keeps, so that its comparisons
// hold: grey on black, or black on grey for reverse video, the foreground
// bright for bold. Its look is its own.
int monoattr(int attr)
{
    monolook l = lookof(attr);
    return (l.blink ? 0x80 : 0) | (l.reverse ? 0x70 : 0x07) | (l.bold ? 0x08 : 0);
}

int showattr(const encstate& e, const cell& c)
{
    int a = e.mono ? monoattr(c.attr) : c.attr;
    // In reverse video a blank shows bold and blink too (as a brighter or
    // blinking block on some terminals): it keeps its own.
    if (isblank(c.ch) && e.attr >= 0 && !(e.mono && lookof(a).reverse))
        return (e.attr & 0x8F) | (a & 0x70);
    return a;
}

std::string_view glyph(const encstate& e, uint8_t ch, char& one)
{
    if (e.utf8)
        return cp437utf8(ch);
    one = cp437ascii(ch);
    return {&one, 1};
}

// Moves the terminal's cursor to (c, r) by the shortest of the sequences
// every ANSI terminal knows; a gap of a few unchanged cells in the current
// colours is cheaper rewritten than jumped.
void moveto(encstate& e, const screenbuf& scr, int c, int r, std::string& out)
{
    if (e.cy == r && e.cx == c)
        return;
    if (e.cy == r && e.cx > 0 && c > e.cx && c - e.cx <= 3) {
        std::string run;
        bool cheap = true;
        for (int x = e.cx; x < c && cheap; ++x) {
            const cell& s = scr[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(x - 1)];
            char one;
            std::string_view g = glyph(e, s.ch, one);
            cheap = g.size() == 1 && showattr(e, s) == e.attr;
            run += g;
        }
        if (cheap) {
            out += run;
            e.cx = c;
            return;
        }
    }
    if (c == 1 && e.cy == r) {
        out += '\r';
    } else if (e.cy == r && c == e.cx - 1) {
        out += '\b';
    } else if (c == 1 && e.cy > 0 && r == e.cy + 1) {
        out += "\r\n";
    } else if (e.cy == r && e.cx > 0 && c > e.cx) {
        out += "\x1b[";
        if (c - e.cx > 1)
            addnum(out, c - e.cx);
        out += 'C';
    } else if (e.cy == r) {
        out += "\x1b[";
        addnum(out, c);
        out += 'G';
    } else {
        out += "\x1b[";
        addnum(out, r);
        if (c > 1) {
            out += ';';
            addnum(out, c);
        }
        out += 'H';
    }
    e.cx = c;
    e.cy = r;
}

bool utf8name(const char* s)
{
    std::string_view v = s ? s : "";
    for (std::size_t i = 0; i + 4 <= v.size(); ++i) {
        auto lc = [&](std::size_t k) { return static_cast<char>(v[k] | 0x20); };
        if (lc(i) == 'u' && lc(i + 1) == 't' && lc(i + 2) == 'f') {
            std::size_t k = i + 3;
            if (k < v.size() && v[k] == '-')
                ++k;
            if (k < v.size() && v[k] == '8')
                return true;
        }
    }
    return false;
}

}  // namespace

std::string encsgr(int from, int to, bool truecolor)
{
    if (from == to)
        return {};
    std::string p;
    int fg = to & 0x0F, bg = (to >> 4) & 0x07;
    bool blink = (to & 0x80) != 0;
    if (from < 0) {
        p = "0;" + colourparam(fg, false, truecolor) + ';' + colourparam(bg, true, truecolor);
        if (blink)
            p += ";5";
    } else {
        if ((from & 0x0F) != fg)
            addparam(p, colourparam(fg, false, truecolor));
        if (((from >> 4) & 0x07) != bg)
            addparam(p, colourparam(bg, true, truecolor));
        if (((from & 0x80) != 0) != blink)
            addparam(p, blink ? "5" : "25");
    }
    return "\x1b[" + p + 'm';
}

std::string encmonosgr(int from, int to)
{
    if (from == to)
        return {};
    monolook t = lookof(to);
    std::string p;
    if (from < 0) {
        p = "0";
        if (t.bold)
            p += ";1";
        if (t.blink)
            p += ";5";
        if (t.reverse)
            p += ";7";
    } else {
        monolook f = lookof(from);
        if (f.bold != t.bold)
            addparam(p, t.bold ? "1" : "22");
        if (f.blink != t.blink)
            addparam(p, t.blink ? "5" : "25");
        if (f.reverse != t.reverse)
            addparam(p, t.reverse ? "7" : "27");
    }
    return p.empty() ? std::string() : "\x1b[" + p + 'm';
}

bool monofamily(std::string_view term)
{
    std::string_view base = term.substr(0, term.find('-'));
    for (std::string_view vt : {"vt52", "vt100", "vt102", "vt220", "vt320", "vt420"})
        if (base == vt)
            return true;
    for (std::size_t at = term.find('-'); at != std::string_view::npos; at = term.find('-', at + 1)) {
        std::string_view part = term.substr(at + 1, term.find('-', at + 1) - at - 1);
        if (part == "m" || part == "mono" || (part.size() >= 2 && part[0] == 'm' && part[1] >= '0' && part[1] <= '9'))
            return true;
    }
    return false;
}

bool lastrowblank(const screenbuf& scr, int cury, bool curvis)
{
    if (curvis && cury == scrrows)
        return false;
    const auto& row = scr[scrrows - 1];
    int bg = row[0].attr & 0x70;
    for (const cell& c : row)
        if (!isblank(c.ch) || (c.attr & 0x70) != bg)
            return false;
    return true;
}

int rowsneeded(const screenbuf& scr, int cury, bool curvis)
{
    return lastrowblank(scr, cury, curvis) ? scrrows - 1 : scrrows;
}

std::string smallnotice(int cols, int rows, int needrows)
{
    std::string text = "This window is " + std::to_string(cols) + "x" + std::to_string(rows) + "; the screen needs " +
                       std::to_string(scrcols) + "x" + std::to_string(needrows) +
                       ".\nMake it larger, or press Ctrl-C to end the program.";
    // Word by word into lines of the window's width, each sentence on a
    // line of its own, as many lines as the window has rows; a word wider
    // than the window is cut.
    std::size_t width = static_cast<std::size_t>(cols > 0 ? cols : 0);
    std::string out, line;
    int lines = 0;
    auto endline = [&] {
        if (lines < rows && !line.empty()) {
            if (lines++ > 0)
                out += '\n';
            out += line.substr(0, width);
        }
        line.clear();
    };
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t sp = rest.find_first_of(" \n");
        std::string_view word = rest.substr(0, sp);
        bool breaks = sp != std::string_view::npos && rest[sp] == '\n';
        rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
        if (!line.empty() && line.size() + 1 + word.size() > width)
            endline();
        if (!line.empty())
            line += ' ';
        line += word;
        if (breaks)
            endline();
    }
    endline();
    return out;
}

void encframe(encstate& e, const screenbuf& scr, int curx, int cury, bool curvis, std::string& out)
{
    int need = rowsneeded(scr, cury, curvis);
    if (e.cols < scrcols || e.rows < need) {
        std::string n = smallnotice(e.cols, e.rows, need);
        if (!e.notice || n != e.said) {
            out += "\x1b[0m\x1b[H\x1b[2J";
            for (char ch : n)
                if (ch == '\n')
                    out += "\r\n";
                else
                    out += ch;
            e.notice = true;
            e.said = n;
            e.valid = false;
            e.attr = -1;
            e.cx = e.cy = 0;
        }
        return;
    }
    // Rows 1-24 alone when the window has no row 25: row 25 is blank.
    int last = e.rows < scrrows ? e.rows : scrrows;
    bool all = !e.valid || e.notice;
    if (all) {
        // Outside the 80x25 screen the terminal keeps its own colours.
        out += "\x1b[0m\x1b[H\x1b[2J";
        e.attr = -1;
        e.cx = e.cy = 1;
        e.notice = false;
    }
    for (int r = 1; r <= last; ++r) {
        for (int c = 1; c <= scrcols; ++c) {
            const cell& n = scr[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
            cell& s = e.sent[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
            if (!all && n == s)
                continue;
            moveto(e, scr, c, r, out);
            int a = showattr(e, n);
            out += e.mono ? encmonosgr(e.attr, a) : encsgr(e.attr, a, e.truecolor);
            e.attr = a;
            char one;
            out += glyph(e, n.ch, one);
            s = n;
            e.cx = c == scrcols ? 0 : c + 1;
        }
    }
    e.valid = true;
    if (curvis)
        moveto(e, scr, curx, cury, out);
    if (e.shown != (curvis ? 1 : 0)) {
        out += curvis ? "\x1b[?25h" : "\x1b[?25l";
        e.shown = curvis ? 1 : 0;
    }
}

void encrepaint(encstate& e)
{
    e.valid = false;
    e.notice = false;
    e.said.clear();
    e.attr = -1;
    e.shown = -1;
    e.cx = e.cy = 0;
}

void encsize(encstate& e, int cols, int rows)
{
    if (cols <= 0 || rows <= 0) {
        cols = scrcols;
        rows = scrrows;
    }
    e.cols = cols;
    e.rows = rows;
    encrepaint(e);
}

void encenv(encstate& e)
{
    // The programs run in the C locale; the user's locale is looked at
    // only to learn the terminal's character set.
    const char* cur = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = cur ? cur : "C";
    if (std::setlocale(LC_CTYPE, "")) {
        e.utf8 = utf8name(nl_langinfo(CODESET));
        std::setlocale(LC_CTYPE, saved.c_str());
    } else {
        // The locale is not installed: go by its name.
        const char* name = nullptr;
        for (const char* v : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* s = std::getenv(v);
            if (s && *s) {
                name = s;
                break;
            }
        }
        e.utf8 = utf8name(name);
    }
    std::string_view ct = std::getenv("COLORTERM") ? std::getenv("COLORTERM") : "";
    e.truecolor = ct == "truecolor" || ct == "24bit";
    // https://no-color.org: set and not empty.
    const char* nc = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    e.mono = (nc && *nc) || (term && monofamily(term));
}
