// The buffer of a text file (textfile.h) as the combine's body-line reader
// and writer use it: the text scanned in the buffer itself, lines kept
// whole across a refill, and lines formatted straight into the buffer,
// with no call per character.
//
// Failures as in textfile.h: an empty span, nullptr or false.
#pragma once

#include <cstddef>
#include <span>

#include "dos/files/textfile.h"

// For a reader that scans the buffer itself: the text not yet read, the
// buffer refilled when it is used up; empty at the end of the text (or on a
// read error). It ends before any Ctrl-Z, but its carriage returns are
// still there for the reader to drop. tskip marks n characters as read.
inline std::span<const char> tpeek(tfile* f)
{
    if (f->pos == f->len && !tfill(f))
        return {};
    return {f->buf.data() + f->pos, f->len - f->pos};
}
inline void tskip(tfile* f, std::size_t n) { f->pos += n; }
// The same for a reader that keeps its place as a pointer into the text
// tpeek gave: where it stands, and the characters before p marked read.
inline const char* tat(const tfile* f) { return f->buf.data() + f->pos; }
inline void tskipto(tfile* f, const char* p) { f->pos = static_cast<std::size_t>(p - f->buf.data()); }

// For a reader that takes whole lines from the buffer: the text not yet
// read is moved to the buffer's start and the rest of the buffer filled
// after it, so that no line it holds is cut by the refill. False when
// nothing more came (the end of the text, or a read error).
bool trefill(tfile* f);

// For a writer that formats into the buffer itself: room for n bytes at
// the end of the write buffer, which is written out first when it lacks
// them; nullptr once a write to f has failed, or when n is more than the
// buffer holds. The bytes go to the file as they are, a newline as
// tnewline puts it; tfilled marks where they end.
inline char* troom(tfile* f, std::size_t n)
{
    if ((f->buf.size() - f->len < n || f->failed) && !tflushfor(f, n))
        return nullptr;
    return f->buf.data() + f->len;
}
inline void tfilled(tfile* f, const char* end) { f->len = static_cast<std::size_t>(end - f->buf.data()); }
// The room left at the end of the write buffer.
inline std::size_t tspace(const tfile* f) { return f->buf.size() - f->len; }

// A newline as a text file holds it: CR LF.
inline char* tnewline(char* p)
{
    *p++ = '\r';
    *p++ = '\n';
    return p;
}
