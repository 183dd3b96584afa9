// The key decoder: a small state machine fed from the byte queue. A byte
// that cannot continue the sequence in progress ends it (the sequence is
// dropped whole) and is then read afresh, so a broken sequence never turns
// into stray characters and never eats the key after it.
#include "dos/decoder.h"

#include <cstdlib>

#include "dos/cp437.h"

namespace {

using st = decoder::st;

constexpr int up = 0x48, down = 0x50, left = 0x4B, right = 0x4D, home = 0x47, endk = 0x4F, ins = 0x52,
              del = 0x53, pgup = 0x49, pgdn = 0x51, f1 = 0x3B, f11 = 0x85, f12 = 0x86;

constexpr int maxseq = 32;  // longer sequences are still swallowed, just not parsed

void key(decoder& d, int code)
{
    if (d.alt) {
        d.alt = false;
        return;
    }
    d.out.push_back(code);
}

void extkey(decoder& d, int scan)
{
    if (scan < 0 || d.alt) {
        d.alt = false;
        return;
    }
    d.out.push_back(0);
    d.out.push_back(scan);
}

void toground(decoder& d)
{
    d.state = st::ground;
    d.first = d.seqlen = d.nutf = d.need = 0;
    d.odd = d.more = false;
}

// The letter that ends CSI or SS3 for the cursor keys, Home, End and
// F1-F4 (xterm sends these with modifiers as ESC [ 1 ; 5 P and the like).
int letterkey(uint8_t b)
{
    switch (b) {
    case 'A': return up;
    case 'B': return down;
    case 'C': return right;
    case 'D': return left;
    case 'H': return home;
    case 'F': return endk;
    case 'P': return f1;
    case 'Q': return f1 + 1;
    case 'R': return f1 + 2;
    case 'S': return f1 + 3;
    default: return -1;
    }
}

// ESC [ n ~ : the VT220 editing and function keys.
int tildekey(int n)
{
    switch (n) {
    case 1: case 7: return home;
    case 2: return ins;
    case 3: return del;
    case 4: case 8: return endk;
    case 5: return pgup;
    case 6: return pgdn;
    case 11: case 12: case 13: case 14: case 15: return f1 + n - 11;
    case 17: case 18: case 19: case 20: case 21: return f1 + 5 + n - 17;
    case 23: return f11;
    case 24: return f12;
    default: return -1;
    }
}

void ground(decoder& d, uint8_t b)
{
    if (b == 0x1B) {
        d.state = st::esc;
    } else if (b == 13 || b == 10) {
        key(d, 13);
    } else if (b == 127 || b == 8) {
        key(d, 8);
    } else if (b == 0) {
        extkey(d, 3);  // Ctrl-@, as the DOS keyboard reports it
    } else if (b < 0x80) {
        key(d, b);
    } else if (b >= 0xC2 && b <= 0xF4) {
        d.state = st::utf8;
        d.need = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        d.utf[0] = static_cast<char>(b);
        d.nutf = 1;
    }
    // Stray continuation bytes and bytes never valid in UTF-8 are dropped.
}

// Precondition: ESC [ or ESC O has been read. Returns false when b cannot
// continue the sequence and is to be read afresh.
bool seqbyte(decoder& d, uint8_t b)
{
    if (b < 0x20 || b >= 0x80) {
        toground(d);
        return false;
    }
    if (b == 0x7F)
        return true;
    if (d.state == st::csi && d.seqlen == 0 && b == '[') {
        d.state = st::linux;  // the Linux console's F1-F5: ESC [ [ A to E
        return true;
    }
    ++d.seqlen;
    if (b >= 0x40) {
        int scan = -1;
        if (d.seqlen <= maxseq && !d.odd)
            scan = b == '~' && d.state == st::csi ? tildekey(d.first) : letterkey(b);
        extkey(d, scan);
        toground(d);
        return true;
    }
    if (b >= '0' && b <= '9') {
        if (!d.more && d.first < 1000)
            d.first = d.first * 10 + (b - '0');
    } else if (b == ';' || b == ':') {
        d.more = true;  // later parameters are modifiers
    } else {
        d.odd = true;  // private markers < = > ? and intermediates
    }
    return true;
}

// Takes one byte; false when it was not consumed and must be read again.
bool step(decoder& d, uint8_t b)
{
    switch (d.state) {
    case st::ground:
        ground(d, b);
        return true;
    case st::esc:
        if (b == '[') {
            d.state = st::csi;
            return true;
        }
        if (b == 'O') {
            d.state = st::ss3;
            return true;
        }
        d.state = st::ground;
        if (b == 0x1B) {
            key(d, 27);
            d.state = st::esc;  // the second ESC begins anew
            return true;
        }
        // ESC with a key at once is Alt and that key: neither reaches the
        // program.
        d.alt = true;
        return false;
    case st::csi:
    case st::ss3:
        return seqbyte(d, b);
    case st::linux:
        if (b < 0x20 || b >= 0x80) {
            toground(d);
            return false;
        }
        extkey(d, b >= 'A' && b <= 'E' ? f1 + (b - 'A') : -1);
        toground(d);
        return true;
    case st::utf8:
        if ((b & 0xC0) != 0x80) {
            toground(d);
            return false;
        }
        d.utf[static_cast<std::size_t>(d.nutf++)] = static_cast<char>(b);
        if (--d.need == 0) {
            char32_t cp = utf8decode(std::string_view(d.utf.data(), static_cast<std::size_t>(d.nutf)));
            int code = cp >= 0x80 ? unicp437(cp) : -1;  // overlong forms are dropped
            toground(d);
            if (code >= 0)
                key(d, code);
            else
                d.alt = false;
        }
        return true;
    }
    return true;
}

}  // namespace

void decpush(decoder& d, std::string_view bytes)
{
    for (char c : bytes)
        d.in.push_back(static_cast<uint8_t>(c));
}

int decpull(decoder& d, bool timedout)
{
    while (d.out.empty() && !d.in.empty()) {
        if (step(d, d.in.front()))
            d.in.pop_front();
    }
    if (d.out.empty() && d.state != st::ground) {
        if (!timedout)
            return decneedmore;
        if (d.state == st::esc)
            key(d, 27);
        toground(d);
        d.alt = false;
    }
    if (d.out.empty())
        return decempty;
    int k = d.out.front();
    d.out.pop_front();
    return k;
}

int decread(decoder& d, bytesource src, int escms)
{
    uint8_t buf[256];
    for (;;) {
        int k = decpull(d, d.ended);
        if (k >= 0)
            return k;
        if (d.ended)
            return -1;
        int n = src(buf, static_cast<int>(sizeof buf), k == decneedmore ? escms : -1);
        if (n > 0) {
            decpush(d, std::string_view(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n)));
        } else if (n == 0) {
            k = decpull(d, true);
            if (k >= 0)
                return k;
        } else {
            d.ended = true;
        }
    }
}

int escdelay()
{
    const char* s = std::getenv("ESCDELAY");
    if (!s || !*s)
        return 25;
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (*end != '\0' || v < 0)
        return 25;
    return v > 1000 ? 1000 : static_cast<int>(v);
}
