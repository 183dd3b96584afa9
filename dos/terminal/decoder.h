// Terminal bytes to DOS key codes. The decoder is incremental: bytes are
// queued as they arrive, a sequence split over reads is held until it is
// whole, and it tells its reader when it needs more bytes to decide (a lone
// ESC could be Esc or the start of a key's sequence).
//
// A key with Shift, Ctrl or Alt gives the code the PC keyboard BIOS gives
// for that combination: a 0 and the combination's scan code of keyboard.h
// (Alt+X is 0, scanalt('x'); Ctrl+Left 0, scanctrlleft), or the plain
// key's code where the BIOS has no other (Shift with the cursor keys). A
// combination without a code gives nothing. Terminals send Alt+key as ESC
// and the key, and modifiers as a parameter of the key's sequence (xterm,
// tmux: ESC [ 1 ; 5 D) or in rxvt's own forms (ESC O d, ESC [ 3 ^,
// ESC ESC [ D).
//
// Nothing here fails.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string_view>

struct decoder {
    std::deque<uint8_t> in;  // bytes not yet looked at
    std::deque<int> out;     // key codes decoded, not yet taken
    enum class st { ground, esc, escesc, csi, ss3, linux, utf8 } state = st::ground;
    std::array<int, 2> param{};  // CSI/SS3: the key's number and its modifier
    int nparam = 0;              // CSI/SS3: index of the parameter being read
    int seqlen = 0;              // CSI/SS3: bytes after the introducer
    bool odd = false;            // CSI: private marker, intermediate or third parameter seen
    bool alt = false;            // CSI/SS3/Linux F-key: an ESC came before it (Alt)
    bool drop = false;           // UTF-8: after an ESC, a character without an Alt code
    int need = 0;                // UTF-8: continuation bytes still to come
    std::array<char, 4> utf{};   // UTF-8: the bytes so far
    int nutf = 0;
    bool ctrlj = false;    // LF is Ctrl+J (10), as typed on a terminal; else Enter
    bool aftercr = false;  // piped: the last byte was a CR, whose line end an LF may finish
    bool ended = false;    // the byte source has ended
};

constexpr int decempty = -1;     // nothing queued
constexpr int decneedmore = -2;  // a sequence has begun: wait for more, or time out

void decpush(decoder& d, std::string_view bytes);

// The next key code; decempty or decneedmore when there is none yet. With
// timedout, the caller has waited the ESC delay without a byte coming: a
// lone ESC becomes Esc, ESC [ and ESC O become Alt+[ and Alt+O, and any
// other unfinished sequence is dropped.
int decpull(decoder& d, bool timedout = false);

// Fills buf with up to max bytes within timeoutms (-1: no limit). Returns
// the count, 0 on time-out, -1 when input has ended.
using bytesource = int (*)(uint8_t* buf, int max, int timeoutms);

// Reads and decodes until one key code is ready; -1 when input has ended.
// End of input settles a pending ESC as Esc first.
int decread(decoder& d, bytesource src, int escms);

// The ESC delay in milliseconds: 25, or ESCDELAY from the environment
// (ncurses' variable, milliseconds), at most 1000.
int escdelay();
