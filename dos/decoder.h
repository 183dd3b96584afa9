// Terminal bytes to DOS key codes. The decoder is incremental: bytes are
// queued as they arrive, a sequence split over reads is held until it is
// whole, and it tells its reader when it needs more bytes to decide (a lone
// ESC could be Esc or the start of a key's sequence).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string_view>

struct decoder {
    std::deque<uint8_t> in;  // bytes not yet looked at
    std::deque<int> out;     // key codes decoded, not yet taken
    enum class st { ground, esc, csi, ss3, linux, utf8 } state = st::ground;
    int first = 0;            // CSI/SS3: the first parameter's value
    int seqlen = 0;           // CSI/SS3: bytes after the introducer
    bool odd = false;         // CSI: private marker or intermediate byte seen
    bool more = false;        // CSI/SS3: past the first parameter
    bool alt = false;         // ESC and a key together: the key is dropped
    int need = 0;             // UTF-8: continuation bytes still to come
    std::array<char, 4> utf{};  // UTF-8: the bytes so far
    int nutf = 0;
    bool ended = false;       // the byte source has ended
};

constexpr int decempty = -1;     // nothing queued
constexpr int decneedmore = -2;  // a sequence has begun: wait for more, or time out

void decpush(decoder& d, std::string_view bytes);

// The next key code; decempty or decneedmore when there is none yet. With
// timedout, the caller has waited the ESC delay without a byte coming: a
// lone ESC becomes Esc and any unfinished sequence is dropped.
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
