// A DOS text file read through a buffer its caller gives, of any size: the
// text-file layer's own files and the command line's many inputs alike.
// Carriage returns are dropped, and a Ctrl-Z ends the text: nothing after
// it is ever read.
//
// Failures are results: false, an empty span or -1, with failed and err
// set on a read error.
#pragma once

#include <cstddef>
#include <span>

// Before and past every buffer lie tslack more bytes that a reader may
// load with the text (16 at once), as long as it takes no meaning from
// them.
constexpr std::size_t tslack = 16;

struct aheadread;

// One open file being read. The buffer belongs to the caller, with tslack
// bytes on either side of it; only the bytes up to len are ever read.
struct textin {
    int fd = -1;
    bool atend = false;   // a Ctrl-Z, the end of the file or a read error was met
    bool failed = false;  // a read failed (for the text-file layer, a write too)
    int err = 0;          // errno of the read that failed
    std::size_t pos = 0, len = 0;
    std::span<char> buf;         // read on ahead, one of two in turn
    aheadread* ahead = nullptr;  // the thread reading on ahead, nullptr for none
};

// The text not yet read is moved to the buffer's start and the rest of the
// buffer filled after it, so that no line it holds is cut by the refill
// (read on ahead, below, it may stand later in the buffer). False when
// nothing more came (the end of the text, or a read error) or the buffer
// had no room left.
bool trefill(textin* f);

// From here on a thread of its own reads f on ahead (aheadread.h) into
// other, a buffer of buf's size with tslack bytes on either side, and the
// two change places as the text moves on, the text not yet read put in
// front of the new: no line is cut, as with trefill. Only for a regular
// file longer than the buffer, and where a processor is free for the
// thread (arhand); else f is read as before. Ended by tstopahead, before the file
// is closed: what the thread read and f did not take is then dropped.
void tstartahead(textin* f, aheadread* a, std::span<char> other);
void tstopahead(textin* f);

// The buffer, all read, filled anew: false at the end of the text.
inline bool tfill(textin* f)
{
    f->pos = f->len;
    return trefill(f);
}

// One character, or -1 at the end of the text (or a read error).
inline int tinchar(textin* f)
{
    for (;;) {
        while (f->pos < f->len) {
            char c = f->buf[f->pos++];
            if (c != '\r')
                return static_cast<unsigned char>(c);
        }
        if (!tfill(f))
            return -1;
    }
}

// For a reader that scans the buffer itself: the text not yet read, the
// buffer refilled when it is used up; empty at the end of the text (or on a
// read error). It ends before any Ctrl-Z, but its carriage returns are
// still there for the reader to drop. tskip marks n characters as read.
inline std::span<const char> tpeek(textin* f)
{
    if (f->pos == f->len && !tfill(f))
        return {};
    return {f->buf.data() + f->pos, f->len - f->pos};
}
inline void tskip(textin* f, std::size_t n) { f->pos += n; }
// The same for a reader that keeps its place as a pointer into the text
// tpeek gave: where it stands, and the characters before p marked read.
inline const char* tat(const textin* f) { return f->buf.data() + f->pos; }
inline void tskipto(textin* f, const char* p) { f->pos = static_cast<std::size_t>(p - f->buf.data()); }
