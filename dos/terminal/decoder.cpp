// The key decoder: a small state machine fed from the byte queue. A byte
// that cannot continue the sequence in progress ends it (the sequence is
// dropped whole) and is then read afresh, so a broken sequence never turns
// into stray characters and never eats the key after it.
#include "dos/terminal/decoder.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "dos/screen/cp437.h"
#include "dos/terminal/keyboard.h"

namespace {

using st = decoder::st;

constexpr int no = -1;  // no code for the key or combination

// A key's scan codes by the modifier the BIOS looks at first: Alt, then
// Ctrl, then Shift (Ctrl+Shift+Left is Ctrl+Left, Alt+Ctrl+Left Alt+Left).
struct keyrow {
    int plain, shift, ctrl, alt;
};

enum keyname { up, down, right, left, home, endk, ins, del, pgup, pgdn, f1, f11 = f1 + 10, f12, tab, nkeys };

constexpr std::array<keyrow, nkeys> rows = {{
    {scanup, scanup, scanctrlup, scanaltup},
    {scandown, scandown, scanctrldown, scanaltdown},
    {scanright, scanright, scanctrlright, scanaltright},
    {scanleft, scanleft, scanctrlleft, scanaltleft},
    {scanhome, scanhome, scanctrlhome, scanalthome},
    {scanend, scanend, scanctrlend, scanaltend},
    {scanins, scanins, scanctrlins, scanaltins},
    {scandel, scandel, scanctrldel, scanaltdel},
    {scanpgup, scanpgup, scanctrlpgup, scanaltpgup},
    {scanpgdn, scanpgdn, scanctrlpgdn, scanaltpgdn},
    {scanf1, scanshiftf1, scanctrlf1, scanaltf1},
    {scanf2, scanshiftf2, scanctrlf2, scanaltf2},
    {scanf3, scanshiftf3, scanctrlf3, scanaltf3},
    {scanf4, scanshiftf4, scanctrlf4, scanaltf4},
    {scanf5, scanshiftf5, scanctrlf5, scanaltf5},
    {scanf6, scanshiftf6, scanctrlf6, scanaltf6},
    {scanf7, scanshiftf7, scanctrlf7, scanaltf7},
    {scanf8, scanshiftf8, scanctrlf8, scanaltf8},
    {scanf9, scanshiftf9, scanctrlf9, scanaltf9},
    {scanf10, scanshiftf10, scanctrlf10, scanaltf10},
    {scanf11, scanshiftf11, scanctrlf11, scanaltf11},
    {scanf12, scanshiftf12, scanctrlf12, scanaltf12},
    {no, scanshifttab, scanctrltab, scanalttab},  // the plain key is the character 9
}};

// xterm's modifier parameter is 1 plus these bits.
constexpr int shiftbit = 1, altbit = 2, ctrlbit = 4, metabit = 8;

int modbits(int param) { return param <= 1 ? 0 : param - 1; }

// Meta counts as Alt: it is the Alt key on many terminals. Bits beyond
// xterm's four (other terminals' Hyper, Caps Lock) leave no DOS key.
int modscan(int key, int bits)
{
    if (key < 0 || bits > 15)
        return no;
    const keyrow& r = rows[static_cast<std::size_t>(key)];
    if (bits & (altbit | metabit))
        return r.alt;
    if (bits & ctrlbit)
        return r.ctrl;
    if (bits & shiftbit)
        return r.shift;
    return r.plain;
}

// Alt with the key that types b: that key's code (so Alt+! is Alt+1). With
// Ctrl as well (ESC and a control code) Alt comes first, as in the BIOS.
int altscan(uint8_t b, bool ctrlj)
{
    // The shifted characters of the US layout, each above its key's own.
    static constexpr std::string_view shifted = "!@#$%^&*()_+QWERTYUIOP{}ASDFGHJKL:\"~|ZXCVBNM<>?";
    static constexpr std::string_view unshifted = "1234567890-=qwertyuiop[]asdfghjkl;'`\\zxcvbnm,./";
    switch (b) {
        case 8:
        case 127:
            return scanaltbksp;
        case 9:
            return scanalttab;
        case 13:
            return scanaltenter;
        case 10:
            if (!ctrlj)
                return scanaltenter;  // piped keys: LF is Enter
            break;
        case 0:
            b = '2';
            break;  // Ctrl+@ is Ctrl+2 on the PC keyboard
        case 0x1C:
            b = '\\';
            break;
        case 0x1D:
            b = ']';
            break;
        case 0x1E:
            b = '6';
            break;
        case 0x1F:
            b = '-';
            break;
        default:
            break;
    }
    if (b >= 1 && b <= 26)
        b = static_cast<uint8_t>('a' + b - 1);
    auto at = shifted.find(static_cast<char>(b));
    int scan = scanalt(at != std::string_view::npos ? unshifted[at] : static_cast<char>(b));
    return scan >= 0 ? scan : no;
}

constexpr int maxseq = 32;  // longer sequences are still swallowed, just not parsed

void key(decoder& d, int code) { d.out.push_back(code); }

void extkey(decoder& d, int scan)
{
    if (scan < 0)
        return;
    d.out.push_back(0);
    d.out.push_back(scan);
}

void toground(decoder& d)
{
    d.state = st::ground;
    d.param = {};
    d.nparam = d.seqlen = d.nutf = d.need = 0;
    d.odd = d.alt = d.drop = false;
}

// The letter that ends CSI or SS3 for the cursor keys, Home, End, F1-F4
// and, after CSI, Shift+Tab.
int letterkey(uint8_t b)
{
    switch (b) {
        case 'A':
            return up;
        case 'B':
            return down;
        case 'C':
            return right;
        case 'D':
            return left;
        case 'H':
            return home;
        case 'F':
            return endk;
        case 'P':
            return f1;
        case 'Q':
            return f1 + 1;
        case 'R':
            return f1 + 2;
        case 'S':
            return f1 + 3;
        case 'Z':
            return tab;
        default:
            return no;
    }
}

struct tkey {
    int key, bits;
};

// ESC [ n ~ : the VT220 editing and function keys.
tkey tildekey(int n)
{
    switch (n) {
        case 1:
        case 7:
            return {home, 0};
        case 2:
            return {ins, 0};
        case 3:
            return {del, 0};
        case 4:
        case 8:
            return {endk, 0};
        case 5:
            return {pgup, 0};
        case 6:
            return {pgdn, 0};
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return {f1 + n - 11, 0};
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return {f1 + 5 + n - 17, 0};
        case 23:
            return {f11, 0};
        case 24:
            return {f12, 0};
        // rxvt and the Linux console send Shift+F3 to Shift+F10 as F13 to F20;
        // their Shift+F1 and Shift+F2 are F11 and F12 themselves.
        case 25:
        case 26:
            return {f1 + 2 + n - 25, shiftbit};
        case 28:
        case 29:
            return {f1 + 4 + n - 28, shiftbit};
        case 31:
        case 32:
        case 33:
        case 34:
            return {f1 + 6 + n - 31, shiftbit};
        default:
            return {no, 0};
    }
}

void ground(decoder& d, uint8_t b)
{
    if (b == 0x1B) {
        d.state = st::esc;
    } else if (b == 13) {
        key(d, 13);
        d.aftercr = !d.ctrlj;
    } else if (b == 10) {
        key(d, d.ctrlj ? 10 : 13);  // Ctrl+J, DOS's Ctrl+Enter
    } else if (b == 127 || b == 8) {
        key(d, 8);
    } else if (b == 0) {
        extkey(d, scanctrl2);  // Ctrl-@, as the DOS keyboard reports it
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

// The last byte of a CSI or SS3 sequence: the key and its modifiers.
void seqend(decoder& d, uint8_t b)
{
    bool csi = d.state == st::csi;
    // xterm: CSI 1 ; m X and CSI n ; m ~; older ones SS3 m X.
    int mod = d.nparam > 0 ? d.param[1] : csi ? 0 : d.param[0];
    tkey k{no, 0};
    if (csi && (b == '~' || b == '$' || b == '^' || b == '@')) {
        k = tildekey(d.param[0]);
        k.bits |= b == '$' ? shiftbit : b == '^' ? ctrlbit : b == '@' ? ctrlbit | shiftbit : 0;  // rxvt
    } else if (b >= 'a' && b <= 'd') {
        k = {letterkey(static_cast<uint8_t>(b - 'a' + 'A')), csi ? shiftbit : ctrlbit};  // rxvt
    } else if (b != 'Z' || csi) {
        k = {letterkey(b), b == 'Z' ? shiftbit : 0};
    }
    int bits = k.bits | modbits(mod) | (d.alt ? altbit : 0);
    if (d.seqlen > maxseq || d.odd)
        k.key = no;
    extkey(d, modscan(k.key, bits));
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
    // rxvt ends a Shift+key sequence with '$', elsewhere an intermediate byte.
    bool rxvtshift = b == '$' && d.state == st::csi && d.seqlen > 1 && d.nparam == 0 && !d.odd;
    if (b >= 0x40 || rxvtshift) {
        seqend(d, b);
        toground(d);
        return true;
    }
    if (b >= '0' && b <= '9') {
        int& p = d.param[static_cast<std::size_t>(d.nparam)];
        if (p < 1000)
            p = p * 10 + (b - '0');
    } else if (b == ';' && d.nparam == 0) {
        d.nparam = 1;
    } else {
        d.odd = true;  // private markers < = > ?, intermediates, sub-parameters, a third parameter
    }
    return true;
}

// Takes one byte; false when it was not consumed and must be read again.
bool step(decoder& d, uint8_t b)
{
    // In keys from a file, CR LF ends one line: one Enter, wherever a read
    // happens to split the pair.
    if (d.aftercr) {
        d.aftercr = false;
        if (b == 10 && d.state == st::ground)
            return true;
    }
    switch (d.state) {
        case st::ground:
            ground(d, b);
            return true;
        case st::esc:
            if (b == '[' || b == 'O') {
                d.state = b == '[' ? st::csi : st::ss3;
                return true;
            }
            if (b == 0x1B) {
                d.state = st::escesc;  // Esc, or Alt with a key's sequence (rxvt)
                return true;
            }
            d.state = st::ground;
            if (b >= 0x80) {
                // Alt with a character beyond ASCII has no code: the whole
                // character goes, a byte that begins none goes alone.
                d.drop = b >= 0xC2 && b <= 0xF4;
                return !d.drop;
            }
            if (b == ' ')
                key(d, ' ');  // the BIOS gives Alt+Space as a blank
            else
                extkey(d, altscan(b, d.ctrlj));
            return true;
        case st::escesc:
            if (b == '[' || b == 'O') {
                d.state = b == '[' ? st::csi : st::ss3;
                d.alt = true;
                return true;
            }
            key(d, 27);  // the first ESC was Esc; the second begins anew
            d.state = st::esc;
            return false;
        case st::csi:
        case st::ss3:
            return seqbyte(d, b);
        case st::linux:
            if (b < 0x20 || b >= 0x80) {
                toground(d);
                return false;
            }
            extkey(d, modscan(b >= 'A' && b <= 'E' ? f1 + (b - 'A') : no, d.alt ? altbit : 0));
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
                bool dropped = d.drop;
                toground(d);
                if (code >= 0 && !dropped)
                    key(d, code);
            }
            return true;
    }
    return true;
}

// The ESC delay has run out in the middle of a sequence.
void timeout(decoder& d)
{
    switch (d.state) {
        case st::esc:
            key(d, 27);
            break;
        case st::escesc:
            key(d, 27);
            key(d, 27);
            break;
        case st::csi:
        case st::ss3:
            // ESC [ or ESC O alone is Alt with that key (Alt+Shift+O).
            if (d.seqlen == 0) {
                if (d.alt)
                    key(d, 27);
                extkey(d, altscan(d.state == st::csi ? '[' : 'O', d.ctrlj));
            }
            break;
        default:
            break;
    }
    toground(d);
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
        timeout(d);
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
