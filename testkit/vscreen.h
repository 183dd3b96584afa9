// The one model of a terminal in the tests: it takes what the programs send
// (cursor moves, erase, SGR colours, bold, blink and reverse video, the
// alternate screen, the cursor shown or hidden, autowrap, CAN) and what
// tmux's capture-pane -e gives back, and keeps the cells they leave. A cell
// holds its character as UTF-8 and its colours as DOS colour numbers, so
// that a test compares them with the memory console directly. What it does
// not know it notes in odd.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace testkit {

struct vcell {
    std::string ch = " ";
    int fg = -1, bg = -1;  // DOS colour numbers; -1 the terminal's default,
                           // -2 a 24-bit colour no VGA colour, -3 one of the
                           // 256 colours past the first 16
    bool blink = false, bold = false, reverse = false;
};

// DOS and ANSI number the colours differently; the mapping is its own inverse.
constexpr std::array<int, 8> swaprb = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::array<int, 16> vgargb = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

inline int fromrgb(int rgb)
{
    for (std::size_t i = 0; i < vgargb.size(); ++i)
        if (vgargb[i] == rgb)
            return static_cast<int>(i);
    return -2;
}

inline int from256(int n) { return n >= 0 && n < 16 ? swaprb[static_cast<std::size_t>(n & 7)] + (n & 8) : -3; }

struct vscreen {
    static constexpr int maxcols = 200, maxrows = 80;
    int cols = 80, rows = 25;  // the terminal's size now
    std::array<std::vector<vcell>, 2> cells = {std::vector<vcell>(maxcols * maxrows),
                                               std::vector<vcell>(maxcols* maxrows)};
    bool alt = false;    // the alternate screen is shown
    bool cursor = true;  // the cursor is shown
    bool wrap = true;    // autowrap
    int x = 1, y = 1, savex = 1, savey = 1;
    vcell pen;        // the colours the next character gets
    std::string seq;  // an escape sequence not complete yet
    std::string ch;   // a UTF-8 character not complete yet
    std::size_t chlen = 0;
    std::string odd;  // what it was sent and does not know, "; " after each

    vscreen() = default;
    vscreen(int c, int r) { resize(c, r); }

    vcell& at(int cx, int cy) { return cells[alt][static_cast<std::size_t>((cy - 1) * maxcols + (cx - 1))]; }
    const vcell& at(int cx, int cy) const
    {
        return cells[alt][static_cast<std::size_t>((cy - 1) * maxcols + (cx - 1))];
    }

    // Nothing odd sent, and no sequence or character left unfinished.
    bool clean() const { return odd.empty() && seq.empty() && chlen == 0; }

    void resize(int c, int r)
    {
        cols = std::min(c, maxcols);
        rows = std::min(r, maxrows);
        x = std::min(x, cols);
        y = std::min(y, rows);
    }

    // Erases the screen shown in the given colours (a terminal erases in the
    // background it has).
    void erase(const vcell& blank)
    {
        for (auto& c : cells[alt])
            c = vcell{" ", blank.fg, blank.bg, false, false};
    }

    void note(const std::string& what) { odd += what + "; "; }

    // A cursor move to column cx, row cy, kept on the screen.
    void moveto(int cx, int cy)
    {
        if (cx < 1 || cx > cols || cy < 1 || cy > rows)
            note("move outside to " + std::to_string(cx) + "," + std::to_string(cy));
        x = std::clamp(cx, 1, cols);
        y = std::clamp(cy, 1, rows);
    }

    void sgr(const std::vector<int>& p)
    {
        for (std::size_t i = 0; i < p.size(); ++i) {
            int v = p[i];
            if (v == 0) {
                pen = vcell{};
            } else if (v == 1 || v == 22) {
                pen.bold = v == 1;
            } else if (v == 5 || v == 25) {
                pen.blink = v == 5;
            } else if (v == 7 || v == 27) {
                pen.reverse = v == 7;
            } else if (v >= 30 && v <= 37) {
                pen.fg = swaprb[static_cast<std::size_t>(v - 30)];
            } else if (v >= 90 && v <= 97) {
                pen.fg = swaprb[static_cast<std::size_t>(v - 90)] + 8;
            } else if (v >= 40 && v <= 47) {
                pen.bg = swaprb[static_cast<std::size_t>(v - 40)];
            } else if (v >= 100 && v <= 107) {
                pen.bg = swaprb[static_cast<std::size_t>(v - 100)] + 8;
            } else if (v == 39) {
                pen.fg = -1;
            } else if (v == 49) {
                pen.bg = -1;
            } else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
                (v == 38 ? pen.fg : pen.bg) = from256(p[i + 2]);
                i += 2;
            } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
                (v == 38 ? pen.fg : pen.bg) = fromrgb(p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4]);
                i += 4;
            } else {
                note("sgr " + std::to_string(v));
            }
        }
    }

    // s: what follows ESC [, the final byte included.
    void csi(const std::string& s)
    {
        char f = s.back();
        bool priv = s[0] == '?';
        std::vector<int> p;
        std::string num;
        bool given = false;  // any parameter at all
        for (std::size_t i = priv ? 1 : 0; i + 1 < s.size(); ++i) {
            given = true;
            if (s[i] == ';') {
                p.push_back(num.empty() ? 0 : std::atoi(num.c_str()));
                num.clear();
            } else {
                num += s[i];
            }
        }
        p.push_back(num.empty() ? 0 : std::atoi(num.c_str()));
        auto arg = [&](std::size_t k) { return k < p.size() && p[k] > 0 ? p[k] : 1; };
        if (priv && (f == 'h' || f == 'l')) {
            bool on = f == 'h';
            for (int v : p) {
                if (v == 25) {
                    cursor = on;
                } else if (v == 7) {
                    wrap = on;
                } else if (v == 1049) {
                    if (on == alt)
                        continue;
                    if (on) {
                        savex = x;
                        savey = y;
                        alt = true;
                        erase(vcell{});
                    } else {
                        alt = false;
                        x = savex;
                        y = savey;
                    }
                } else {
                    note(std::string("mode ") + (on ? "set " : "reset ") + std::to_string(v));
                }
            }
        } else if (priv) {
            note("csi " + s);
        } else if (f == 'H' || f == 'f') {
            moveto(arg(1), arg(0));
        } else if (f == 'C') {
            moveto(std::min(x, cols) + arg(0), y);
        } else if (f == 'G') {
            moveto(arg(0), y);
        } else if (f == 'J' && p[0] == 2) {
            erase(pen);
        } else if (f == 'm') {
            sgr(given ? p : std::vector<int>{0});
        } else {
            note("csi " + s);
        }
    }

    void put(const std::string& c)
    {
        if (x > cols) {
            if (!wrap) {
                x = cols;
            } else {
                x = 1;
                newline();
            }
        }
        vcell& cell = at(x, y);
        cell = pen;
        cell.ch = c;
        ++x;
        if (x > cols && !wrap)
            x = cols;  // autowrap off: the last column is written over
    }

    void newline()
    {
        if (y < rows) {
            ++y;
            return;
        }
        auto& g = cells[alt];
        for (int r = 1; r < rows; ++r)
            for (int c = 1; c <= cols; ++c)
                g[static_cast<std::size_t>((r - 1) * maxcols + c - 1)] =
                    g[static_cast<std::size_t>(r * maxcols + c - 1)];
        for (int c = 1; c <= cols; ++c)
            at(c, rows) = vcell{};
    }

    void feed(const std::string& bytes)
    {
        for (char b : bytes) {
            auto u = static_cast<unsigned char>(b);
            if (!seq.empty()) {
                if (u == 0x18 || u == 0x1a) {  // CAN and SUB end any sequence
                    seq.clear();
                    continue;
                }
                seq += b;
                if (seq.size() == 2 && b != '[') {
                    note(std::string("esc ") + b);  // a two-byte escape: nothing kept of it
                    seq.clear();
                } else if (seq.size() > 2 && u >= 0x40 && u <= 0x7e) {
                    csi(seq.substr(2));
                    seq.clear();
                }
                continue;
            }
            if (chlen) {
                ch += b;
                if (ch.size() == chlen) {
                    put(ch);
                    chlen = 0;
                }
                continue;
            }
            if (u == 0x1b) {
                seq = "\x1b";
            } else if (u == '\r') {
                x = 1;
            } else if (u == '\n') {
                newline();
            } else if (u == '\b') {
                x = std::max(1, std::min(x, cols) - 1);
            } else if (u >= 0xc0) {
                ch = std::string(1, b);
                chlen = u >= 0xf0 ? 4 : u >= 0xe0 ? 3 : 2;
            } else if (u >= 0x20 && u != 0x7f) {
                put(std::string(1, b));
            } else {
                note("control byte " + std::to_string(u));
            }
        }
    }

    // Row y as text, one character a cell, of the screen shown or, with
    // which 0 or 1, of the main or the alternate screen (which keeps what
    // it showed when left, as terminals do).
    std::string row(int ry, int which = -1) const
    {
        const auto& g = cells[which < 0 ? alt : which == 1];
        std::string s;
        for (int c = 1; c <= cols; ++c)
            s += g[static_cast<std::size_t>((ry - 1) * maxcols + (c - 1))].ch;
        return s;
    }
    bool shows(const std::string& text, int which = -1) const
    {
        for (int r = 1; r <= rows; ++r)
            if (row(r, which).find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string text() const
    {
        std::string s;
        for (int r = 1; r <= rows; ++r)
            s += row(r) + "\n";
        return s;
    }
};

// A screen of cols x rows as tmux's capture-pane -e -p -N shows it: each
// line is a row, and the colours run on from one line to the next.
inline vscreen fromcapture(const std::string& text, int cols, int rows)
{
    vscreen s(cols, rows);
    s.wrap = false;
    int y = 0;
    for (std::size_t at = 0; at < text.size() && y < rows;) {
        std::size_t eol = text.find('\n', at);
        if (eol == std::string::npos)
            eol = text.size();
        s.moveto(1, ++y);
        s.feed(text.substr(at, eol - at));
        at = eol + 1;
    }
    return s;
}

}  // namespace testkit
