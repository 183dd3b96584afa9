// The buffer of a text file (textfile.h) as the combine's writer uses it:
// lines formatted straight into the buffer, with no call per character.
// Its reader scans the buffer by textin.h.
//
// Failures as in textfile.h: an empty span, nullptr or false.
#pragma once

#include <cstddef>
#include <span>

#include "dos/files/textfile.h"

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
