#include "combiner/engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "combiner/datahead.h"
#include "combiner/plaingroups.h"
#include "combiner/plainline.h"
#include "combiner/profline.h"
#include "dos/shared/dosnum.h"
#include "dos/files/textfile.h"
#include "dos/files/textscan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

failure faultof(fault what, std::size_t input = 0, int64_t line = 0)
{
    failure f;
    f.what = what;
    f.input = input;
    f.line = line;
    return f;
}

// --- The profile ------------------------------------------------------------

// Each character the walk takes goes to the duplicate as it goes (a
// newline as CR LF).
int pgetc(source* in, tfile* copy)
{
    int c = tinchar(in->r);
    if (c >= 0 && copy)
        tputc(copy, static_cast<char>(c));
    return c;
}

// Past as many as *left of the line feeds in [p, end): where the last of
// them ends (p when there is none); *left less those passed. Sixteen
// characters at a time, as the profile's lines are short.
const char* pastlines(const char* p, const char* end, int64_t* left)
{
    const char* after = p;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    while (*left > 0 && end - p >= 16) {
        auto m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lf)));
        int k = __builtin_popcount(m);
        if (k < *left) {
            *left -= k;
            if (m != 0)
                after = p + (31 - __builtin_clz(m)) + 1;
            p += 16;
            continue;
        }
        // The line feed that is the last one wanted: the lower ones cleared.
        for (int64_t i = 1; i < *left; ++i)
            m &= m - 1;
        *left = 0;
        return p + __builtin_ctz(m) + 1;
    }
#endif
    while (*left > 0) {
        const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!nl)
            break;
        p = after = nl + 1;
        --*left;
    }
    return after;
}

// n lines passed, as pline reads them, but a stretch of the text at a
// time and nothing kept: the same characters into the duplicate, the same
// count. How many there were before the end of the text; a last line
// without its line feed counts when it has a character but carriage
// returns.
int64_t passlines(source* in, tfile* copy, int64_t n)
{
    int64_t done = 0;
    bool begun = false;  // the line after the last line feed has a character
    while (done < n) {
        std::span<const char> t = tpeek(in->r);
        if (t.empty())
            break;
        const char* p = t.data();
        const char* end = p + t.size();
        int64_t left = n - done;
        const char* q = pastlines(p, end, &left);
        if (left < n - done)
            begun = false;
        done = n - left;
        // Out of text before the lines: the rest begins the next line.
        if (left > 0) {
            begun = begun || std::any_of(q, end, [](char c) { return c != '\r'; });
            q = end;
        }
        std::size_t passed = static_cast<std::size_t>(q - t.data());
        if (copy)
            tputtext(copy, t.first(passed));
        tskip(in->r, passed);
    }
    if (done < n && begun)
        ++done;
    in->line += done;
    return done;
}

// One line, its first keep characters (the newline included) into buf with
// a zero byte after them; false when nothing could be read.
bool pline(source* in, tfile* copy, char* buf, std::size_t keep)
{
    std::size_t n = 0;
    int c = pgetc(in, copy);
    buf[0] = 0;
    if (c < 0)
        return false;
    ++in->line;
    for (; c >= 0; c = pgetc(in, copy)) {
        if (n < keep)
            buf[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buf[n] = 0;
    return true;
}

}  // namespace

bool walkprofile(source* in, tfile* dup, procounts* pc, failure* why)
{
    auto fail = [&](fault what, int64_t line = 0, int64_t a = 0, int64_t b = 0) {
        *why = faultof(what, 0, line);
        why->err = in->r->err;
        why->a = a;
        why->b = b;
        return false;
    };
    std::array<char, 101> fline{};
    if (!pline(in, dup, fline.data(), 99))
        return fail(fault::proempty);
    countsline counts = walkcounts(fline.data(), &pc->q, &pc->demog);
    // A count that would wrap in 16 bits gives a wrong number of body
    // lines, so it makes the profile invalid.
    if (counts.toolarge) {
        fail(fault::countrange, 1);
        why->field = counts.toolarge;
        return false;
    }
    if (counts.commas < 2)
        return fail(fault::nocounts, 1);
    if (pc->q > 99)
        return fail(fault::manyquestions, 1, pc->q);
    for (unsigned j = 1; j <= pc->q; ++j) {
        int c = pgetc(in, dup);
        if (c < 0)
            return fail(fault::endsbefore, in->line, j, pc->q);
        int64_t qline = ++in->line;
        questionline line = walkquestion(c, [&] { return pgetc(in, dup); });
        if (!line.comma)
            return fail(fault::nochoices, qline);
        if (!line.fits)
            return fail(fault::choicerange, qline);
        int16_t choices = line.choices;
        int64_t lines = 3 + (choices > 0 ? choices : 0);
        if (passlines(in, dup, lines) < lines) {
            fail(fault::endsinside, in->line, j, pc->q);
            why->field = choices;
            return false;
        }
        pc->s += choices;
    }
    return true;
}

// --- Data files ---------------------------------------------------------------

bool readheader(source* in, std::size_t k, dataheader* hd, failure* why)
{
    headline h = walkheader([in] { return tinchar(in->r); }, {&hd->f[0], &hd->f[1], &hd->f[2], &hd->f[3]});
    *why = faultof(fault::dataempty, k, 1);
    why->err = in->r->err;
    if (h.fields == 0)
        return false;
    in->line = 1;
    if (h.fields < 5) {
        why->what = fault::fields;
        why->a = h.fields;
        return false;
    }
    if (h.bad) {
        why->what = fault::fieldrange;
        why->field = h.bad;
        return false;
    }
    return true;
}

bool planstep(const procounts& pc, const dataheader& left, const dataheader& right, int s, step* st, failure* why)
{
    st->bigdemog1 = left.f[1] > 0 && !(right.f[1] > 0);
    st->bigdemog2 = right.f[1] > 0 && !(left.f[1] > 0);
    bool fits = true;
    for (std::size_t i = 0; i < 4; ++i)
        if (!addfits(left.f[i], right.f[i], &st->sum.f[i])) {
            st->sum.f[i] = static_cast<int16_t>(left.f[i] + right.f[i]);
            if (fits) {
                *why = faultof(fault::headersum, static_cast<std::size_t>(s), 1);
                why->step = s;
                why->field = fieldno[i];
                why->a = left.f[i];
                why->b = right.f[i];
            }
            fits = false;
        }
    int64_t n = pc.demog;
    if (pc.demog > 1 && st->sum.f[1] > 0)
        n = int64_t{pc.demog} + 1;
    st->max = (pc.s + 1 + pc.q) * n + pc.q;
    return fits;
}

int64_t needed(const step& st, int64_t bypass, bool left)
{
    bool skips = left ? st.bigdemog2 : st.bigdemog1;
    if (st.max < 1)
        return 0;
    return st.max - (skips ? std::min(bypass, st.max) : 0);
}

bool getnumstr(source* in, int16_t* n1, int16_t* n2, failure* why)
{
    textin* r = in->r;
    // Nearly every line is a plain one, taken whole when all of it is in
    // the buffer.
    uint64_t digits;
    if (r->len - r->pos >= plainmax)
        if (std::size_t len = plainat(r->buf.data() + r->pos, &digits)) {
            uint64_t pair = numpair(digits);
            *n1 = static_cast<int16_t>(pair & 0xFFFFFFFFu);
            *n2 = static_cast<int16_t>(pair >> 32);
            r->pos += len;
            ++in->line;
            return true;
        }
    // The first number ends at the first comma, the second takes any later
    // comma as its own; both must fit in 16 bits.
    int c = tinchar(r);
    why->err = r->err;
    if (c < 0) {
        why->what = fault::bodyshort;
        why->a = in->line - 1;
        return false;
    }
    ++in->line;
    numscan a, b;
    bool second = false;
    for (; c >= 0 && c != '\n'; c = tinchar(r)) {
        if (second)
            numfeed(b, static_cast<char>(c));
        else if (c == ',')
            second = true;
        else
            numfeed(a, static_cast<char>(c));
    }
    why->line = in->line;
    why->err = r->err;
    if (!second) {
        why->what = fault::nocomma;
        return false;
    }
    if (!numfits(a, n1) || !numfits(b, n2)) {
        why->what = fault::bodyrange;
        return false;
    }
    return true;
}

void restofline(source* in)
{
    for (int c = tinchar(in->r); c >= 0 && c != '\n'; c = tinchar(in->r)) {
    }
}

inputid idof(const textin* r)
{
    struct stat st;
    if (!r || ::fstat(r->fd, &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, true};
}

bool isinput(const struct stat& st, const inputid& id)
{
    return id.known && st.st_dev == id.dev && st.st_ino == id.ino;
}

bool holds(const std::string& path, const inputid& id)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && isinput(st, id);
}

namespace {

// --- The engine ---------------------------------------------------------------

struct engine {
    engine(combineface& f, std::size_t files) : face(f), n(files), in(files), st(files) {}
    combineface& face;
    std::size_t n;           // data files
    std::vector<source> in;  // in[k] data file k
    std::vector<step> st;    // st[1..n-1]
    procounts pc;
    int64_t bypass = 0;      // the length of one block
    int failstep = INT_MAX;  // the lowest step that failed
    failure why;
    int werr = 0;  // errno of a failed write, or 0
    int64_t total = 0, done = 0;
    // Every step a plain sum of its two sides' lines alike: no flag set, the
    // same length. Then the lines go in runs (see plainrun).
    bool plainsums = false;
    // During a run, each input's place in its buffer and the length of its
    // line taken last, side by side.
    std::vector<const char*> at;
    std::vector<std::size_t> lens;
    // The threads that make the runs of many inputs, where there are; the
    // sums of a chunk of lines of theirs added.
    plaingroups* groups = nullptr;
    std::vector<uint64_t> sums;
};

void failat(engine* e, int s, failure f)
{
    if (s < e->failstep) {
        f.step = s;
        e->failstep = s;
        e->why = f;
    }
}

int writeerr() { return tlasterror() ? tlasterror() : EIO; }

// Body line of data file k for step s (with left, D0 as step s's left side).
bool readside(engine* e, int s, std::size_t k, bool left, int16_t* a, int16_t* b)
{
    failure why = faultof(fault::bodyshort, k);
    if (getnumstr(&e->in[k], a, b, &why))
        return true;
    why.b = needed(e->st[s], e->bypass, left);
    failat(e, s, why);
    return false;
}

// The next body line of step s, made with the next lines of the steps
// below it that it needs; false on a failure, which is noted. Each step is
// a stream of body lines that the step above pulls as it needs them, so
// every file is read once, side by side, and nothing between the steps is
// ever stored.
bool produce(engine* e, int s, int16_t* o1, int16_t* o2)
{
    // Down to the lowest step that must make a line for this one.
    int b = s;
    bool shortleft = false;
    for (;;) {
        const step& x = e->st[b];
        if ((x.bigdemog2 && x.j + 1 <= e->bypass) || b == 1)
            break;
        if (e->st[b - 1].j == e->st[b - 1].max) {
            shortleft = true;
            break;
        }
        --b;
    }
    int16_t l1 = 0, l2 = 0;
    for (int t = b; t <= s; ++t) {
        step& x = e->st[t];
        int64_t j = ++x.j;
        ++e->done;
        if (t == b && !(x.bigdemog2 && j <= e->bypass)) {
            if (shortleft) {
                // Cannot happen with sums that fit, but the pairwise rule
                // would stop here, its first file ending early.
                failure f = faultof(fault::stepshort, static_cast<std::size_t>(t));
                f.a = e->st[t - 1].max;
                failat(e, t, f);
                return false;
            }
            if (!readside(e, t, 0, true, &l1, &l2))
                return false;
        }
        int16_t r1 = 0, r2 = 0;
        if (!(x.bigdemog1 && j <= e->bypass) && !readside(e, t, static_cast<std::size_t>(t), false, &r1, &r2))
            return false;
        int16_t s1, s2;
        bool fit1 = addfits(l1, r1, &s1);
        if (!fit1 || !addfits(l2, r2, &s2)) {
            failure f = faultof(fault::bodysum, static_cast<std::size_t>(t), e->in[t].line);
            f.field = fit1 ? 2 : 1;
            f.a = fit1 ? l2 : l1;
            f.b = fit1 ? r2 : r1;
            f.j = j;
            failat(e, t, f);
            return false;
        }
        l1 = s1;
        l2 = s2;
    }
    *o1 = l1;
    *o2 = l2;
    return true;
}

// Whether every step only adds its two sides' lines alike, line by line:
// then the top step's line j is the sum of line j of every data file.
bool plainplan(const engine& e)
{
    for (std::size_t s = 1; s < e.st.size(); ++s)
        if (e.st[s].bigdemog1 || e.st[s].bigdemog2 || e.st[s].max != e.st[1].max || e.st[s].j != e.st[1].j)
            return false;
    return true;
}

// Past this many inputs, making the summed data takes many times longer
// than writing them: they go in small writes, with no thread writing
// behind the merge.
constexpr std::size_t mostbehind = 16;

// Up to this little text left in its buffer, an input is refilled before
// a run: a short move, then a read of nearly the whole buffer. The output
// is written out when it has less room than this.
constexpr std::size_t lowtext = 64 * plainmax;
constexpr std::size_t lowroom = 64 * summax;

// Room for a run of lines in out; nullptr when it could not be written,
// noted in e->werr.
char* runroom(engine* e, tfile* out)
{
    char* q = nullptr;
    if ((tspace(out) >= lowroom || tflushfor(out, lowroom)) && (q = troom(out, summax)))
        return q;
    e->werr = writeerr();
    return nullptr;
}

// A line's sums (sumsfit's word) written at *q when they fit.
inline bool putsums(uint64_t sums, char** q)
{
    if (!sumsfit(sums))
        return false;
    char* p = numtextu(*q, static_cast<unsigned>(sums & 0xFFFFFFFFu));
    *p++ = ',';
    *q = tnewline(numtextu(p, static_cast<unsigned>(sums >> 32)));
    return true;
}

// At most run lines of the n inputs at at, as long as every one gives a
// plain line and their sums fit: the sums written at *q. How many were
// done; at and *q moved on past them, lens the room of the inputs' last.
[[gnu::noinline]] int64_t plainlines(const char** at, std::size_t* lens, std::size_t n, int64_t run, char** out)
{
    auto put = [out](uint64_t sums) { return putsums(sums, out); };
    return plainlinesof(at, lens, n, run, put);
}

#if defined(PLAIN_SSSE3)
// plainlines where the processor has SSSE3.
[[gnu::target("ssse3"), gnu::noinline]] int64_t plainlinesx(const char** at, std::size_t* lens, std::size_t n,
                                                            int64_t run, char** out)
{
    auto put = [out](uint64_t sums) { return putsums(sums, out); };
    return plainlinesofx(at, lens, n, run, put);
}
#endif

// With plain sums, the next lines of every step at once, as long as every
// data file gives a plain line and their sums stay within 16 bits, written
// to out: as many as every buffer surely holds whole. The lines the run
// stops at go by produce, with every check, after which a new run may
// start. The number of lines made (*whole: as many as it could have); 0
// also when out could not be written.
int64_t plainrun(engine* e, tfile* out, bool* whole)
{
    std::size_t n = e->n;
    int last = static_cast<int>(n) - 1;
    step& top = e->st[last];
    *whole = false;
    char* q = runroom(e, out);
    if (!q)
        return 0;
    int64_t run = std::min<int64_t>(top.max - top.j, static_cast<int64_t>(tspace(out) / summax));
    for (std::size_t k = 0; k < n && run > 0; ++k) {
        textin* r = e->in[k].r;
        if (r->len - r->pos < lowtext)
            trefill(r);
        run = std::min<int64_t>(run, static_cast<int64_t>((r->len - r->pos) / plainmax));
    }
    if (run <= 0)
        return 0;
    const char** at = e->at.data();
    std::size_t* lens = e->lens.data();
    for (std::size_t k = 0; k < n; ++k)
        at[k] = tat(e->in[k].r);
    int64_t done = 0;
#if defined(PLAIN_SSSE3)
    if (hasssse3())
        done = plainlinesx(at, lens, n, run, &q);
    else
#endif
        done = plainlines(at, lens, n, run, &q);
    *whole = done == run;
    tfilled(out, q);
    for (std::size_t k = 0; k < n; ++k) {
        tskipto(e->in[k].r, at[k]);
        e->in[k].line += done;
    }
    for (std::size_t s = 1; s < n; ++s)
        e->st[s].j += done;
    e->done += done * last;
    return done;
}

// The runs of plainrun made by the threads of e->groups: as many lines as
// every input gives plain and their sums fit, up to the top step's last,
// written to out, the progress shown a chunk at a time. The number made
// (*whole: every line the step still makes); 0 also when out could not be
// written.
int64_t grouprun(engine* e, tfile* out, bool* whole)
{
    std::size_t n = e->n;
    int last = static_cast<int>(n) - 1;
    int64_t want = e->st[last].max - e->st[last].j;
    *whole = false;
    if (want <= 0)
        return 0;
    pgbegin(e->groups, want);
    int64_t made = 0;
    for (bool more = true; more;) {
        int64_t len = 0;
        std::span<const uint32_t* const> parts;
        int64_t m = pgnext(e->groups, &len, &parts);
        if (e->sums.size() < static_cast<std::size_t>(m))
            e->sums.resize(static_cast<std::size_t>(m));
        uint64_t* sums = e->sums.data();
        addparts(parts, m, sums);
        int64_t i = 0;
        while (i < m) {
            char* q = runroom(e, out);
            if (!q)
                break;
            int64_t end = std::min<int64_t>(m, i + static_cast<int64_t>(tspace(out) / summax));
            while (i < end && putsums(sums[i], &q))
                ++i;
            tfilled(out, q);
            if (i < end)
                break;
        }
        more = pgtake(e->groups, i);
        made += i;
        *whole = !more && i == len && made == want;
        e->done += i * last;
        e->face.progress(e->face.ctx, e->done, e->total);
    }
    for (std::size_t k = 0; k < n; ++k)
        e->in[k].line += made;
    for (std::size_t s = 1; s < n; ++s)
        e->st[s].j += made;
    return made;
}

// "%d%c%d%c" of a, comma, b and newline, made in the write buffer.
bool putbody(tfile* out, int16_t a, int16_t b)
{
    char* p = troom(out, 16);
    if (!p)
        return false;
    p = numtext(p, a);
    *p++ = ',';
    tfilled(out, tnewline(numtext(p, b)));
    return true;
}

// Every step's lines, the top step's into out (when not nullptr and
// nothing failed); top is the highest step whose header pass went well.
// A write that fails is noted, and the lines go on to be read, for the
// lowest step that fails.
void runsteps(engine* e, int top, tfile* out)
{
    int last = static_cast<int>(e->n) - 1;
    bool runs = e->plainsums && top == last && out;
    if (runs) {
        e->at.resize(e->n);
        e->lens.resize(e->n);
        std::vector<textin*> ins;
        for (const source& s : e->in)
            ins.push_back(s.r);
        e->groups = pgopen(ins);
    }
    // After a run of the threads that ended short the engine reads alone,
    // until it meets a long stretch of plain lines again.
    bool alone = false;
    unsigned ticks = 0;
    for (int t = top; t >= 1;) {
        while (e->st[t].j < e->st[t].max) {
            if (runs && e->failstep == INT_MAX) {
                bool whole = false;
                int64_t done = 0;
                if (e->groups && !alone) {
                    done = grouprun(e, out, &whole);
                    alone = !whole;
                } else {
                    done = plainrun(e, out, &whole);
                    alone = alone && !(whole && done >= static_cast<int64_t>(lowtext / plainmax));
                }
                if (e->werr) {
                    out = nullptr;
                    runs = false;
                }
                if (done > 0) {
                    e->face.progress(e->face.ctx, e->done, e->total);
                    continue;
                }
            }
            int16_t a, b;
            if (!produce(e, t, &a, &b))
                break;
            if (t == last && out && e->failstep == INT_MAX && !putbody(out, a, b)) {
                e->werr = writeerr();
                out = nullptr;
            }
            if ((++ticks & 0xFFFF) == 0)
                e->face.progress(e->face.ctx, e->done, e->total);
        }
        // Below a failed step only the steps under it still count; else
        // the step under this one makes the rest of its lines.
        t = e->failstep <= t ? e->failstep - 1 : t - 1;
    }
    pgclose(e->groups);
    e->groups = nullptr;
}

// One input of a merge of two: the first output line it is read for (the
// lines before stand without it); during a run of lines, whether it is
// read and its place in its buffer.
struct mergein {
    source* s = nullptr;
    std::size_t k = 0;
    int64_t from = 1;
    bool reading = false;
    const char* p = nullptr;
};

inline bool fits16(int32_t s) { return static_cast<uint32_t>(s + 32768) <= 0xFFFFu; }

#if defined(PLAIN_SSSE3)
// plainrun2 where the processor has SSSE3: the same lines, the same sums.
[[gnu::target("ssse3"), gnu::noinline]] int64_t plainrun2x(const char** p1, const char** p2, int64_t n, char** out)
{
    const char* a = *p1;
    const char* b = *p2;
    char* q = *out;
    int64_t k = 0;
    for (; k < n; ++k) {
        __m128i da = _mm_setzero_si128(), db = da;
        std::size_t la = plaindigits(a, &da);
        if (la == 0)
            break;
        std::size_t lb = plaindigits(b, &db);
        if (lb == 0)
            break;
        a += la;
        b += lb;
        uint64_t w = pairsums(da, db);
        q = numtextu(q, static_cast<unsigned>(w & 0xFFFFu));
        *q++ = ',';
        q = tnewline(numtextu(q, static_cast<unsigned>(w >> 32)));
    }
    *p1 = a;
    *p2 = b;
    *out = q;
    return k;
}
#endif

// At most n lines of two inputs, as long as both give plain lines: their
// sums, which need no check (two plain numbers add up to at most 19998).
// How many were done; *p1, *p2 and *out moved on past them.
[[gnu::noinline]] int64_t plainrun2(const char** p1, const char** p2, int64_t n, char** out)
{
#if defined(PLAIN_SSSE3)
    if (hasssse3())
        return plainrun2x(p1, p2, n, out);
#endif
    const char* a = *p1;
    const char* b = *p2;
    char* q = *out;
    int64_t k = 0;
    for (; k < n; ++k) {
        uint64_t wa = 0, wb = 0;
        std::size_t la = plainat(a, &wa);
        std::size_t lb = plainat(b, &wb);
        if (la == 0 || lb == 0)
            break;
        a += la;
        b += lb;
        uint64_t w = numpair(wa + wb);
        q = numtextu(q, static_cast<unsigned>(w & 0xFFFFu));
        *q++ = ',';
        q = tnewline(numtextu(q, static_cast<unsigned>(w >> 32)));
    }
    *p1 = a;
    *p2 = b;
    *out = q;
    return k;
}

// A line of one input by the full rule, for output line j: false, the
// failure noted, when it cannot be used.
bool fullline(engine* e, mergein* in, int64_t j, int32_t* v1, int32_t* v2)
{
    tskipto(in->s->r, in->p);
    // Its line: the header and the body lines read before this one.
    in->s->line = 1 + (j - in->from);
    int16_t n1, n2;
    failure why = faultof(fault::bodyshort, in->k);
    if (!getnumstr(in->s, &n1, &n2, &why)) {
        why.b = needed(e->st[1], e->bypass, in->k == 0);
        failat(e, 1, why);
        return false;
    }
    in->p = tat(in->s->r);
    *v1 = n1;
    *v2 = n2;
    return true;
}

// The one step of two data files, into out: lines first to last, each the
// sum of the lines the two inputs read for it. Each input is read through
// its own buffer, and the lines go in runs, as many at once as both
// buffers surely hold, a plain line taken whole, the two places kept where
// no write to the output can touch them. Any other line, and a line near
// an input's end, goes by the full rule, after which the run ends.
void mergetwo(engine* e, tfile* out)
{
    step& st = e->st[1];
    std::array<mergein, 2> ins{};
    ins[0] = {&e->in[0], 0, st.bigdemog2 ? e->bypass + 1 : 1};
    ins[1] = {&e->in[1], 1, st.bigdemog1 ? e->bypass + 1 : 1};
    int64_t last = st.max;
    for (int64_t j = 1; j <= last;) {
        // A run ends where another input starts to be read.
        int64_t stop = last + 1;
        for (const mergein& in : ins)
            if (in.from > j && in.from < stop)
                stop = in.from;
        char* q = runroom(e, out);
        if (!q)
            return;
        int64_t n = std::min<int64_t>(stop - j, static_cast<int64_t>(tspace(out) / summax));
        for (mergein& in : ins) {
            in.reading = in.from <= j;
            if (!in.reading)
                continue;
            std::span<const char> t = tpeek(in.s->r);
            if (t.size() < lowtext) {
                trefill(in.s->r);
                t = tpeek(in.s->r);
            }
            in.p = tat(in.s->r);
            n = std::min<int64_t>(n, static_cast<int64_t>(t.size() / plainmax));
        }
        bool runover = false;
        if (n > 0 && ins[0].reading && ins[1].reading) {
            int64_t done = plainrun2(&ins[0].p, &ins[1].p, n, &q);
            j += done;
            n -= done;
            runover = n == 0;
        }
        // With none surely whole in some buffer, one line by the full rule.
        bool plain = n > 0;
        int64_t runend = runover ? j : j + std::max<int64_t>(n, 1);
        while (j < runend) {
            int32_t s1 = 0, s2 = 0;
            bool moved = false;
            for (mergein& in : ins) {
                if (!in.reading)
                    continue;
                int32_t v1, v2;
                uint64_t digits;
                if (std::size_t len = plain ? plainat(in.p, &digits) : 0) {
                    in.p += len;
                    uint64_t w = numpair(digits);
                    v1 = static_cast<int32_t>(w & 0xFFFFu);
                    v2 = static_cast<int32_t>(w >> 32);
                } else {
                    // What is merged so far stays, should the line fail;
                    // a write that failed before it was read ends the
                    // merge first.
                    tfilled(out, q);
                    if (!tsettle(out)) {
                        e->werr = writeerr();
                        return;
                    }
                    if (!fullline(e, &in, j, &v1, &v2))
                        return;
                    moved = true;
                }
                for (int k = 0; k < 2; ++k) {
                    int32_t& sum = k == 0 ? s1 : s2;
                    int32_t add = k == 0 ? v1 : v2;
                    if (!fits16(sum + add)) {
                        tfilled(out, q);
                        tskipto(in.s->r, in.p);
                        if (!tsettle(out)) {
                            e->werr = writeerr();
                            return;
                        }
                        failure f = faultof(fault::bodysum, in.k, 1 + (j - in.from) + 1);
                        f.field = k + 1;
                        f.a = sum;
                        f.b = add;
                        f.j = j;
                        failat(e, 1, f);
                        return;
                    }
                    sum += add;
                }
            }
            q = numtext(q, static_cast<int16_t>(s1));
            *q++ = ',';
            q = tnewline(numtext(q, static_cast<int16_t>(s2)));
            ++j;
            // A buffer the full rule read on may hold less than the run
            // counted on.
            if (moved)
                break;
        }
        tfilled(out, q);
        for (mergein& in : ins)
            if (in.reading)
                tskipto(in.s->r, in.p);
        e->done = j - 1;
        e->face.progress(e->face.ctx, e->done, e->total);
    }
    // Each input's lines: the header and those read.
    for (mergein& in : ins)
        in.s->line = 1 + std::max<int64_t>(0, last - in.from + 1);
    st.j = last;
}

// The rest of the profile after the walk into its duplicate, a buffer at a
// time: as the walk's characters went, carriage returns dropped and each
// newline written as CR LF.
void copyrest(textin* r, tfile* dup)
{
    for (std::span<const char> t = tpeek(r); !t.empty(); t = tpeek(r)) {
        tputtext(dup, t);
        tskip(r, t.size());
    }
}

// The profile walked for its counts, its duplicate made from the same
// read.
bool walk(engine* e)
{
    combineface& face = e->face;
    source pro{face.openprofile(face.ctx)};
    if (!pro.r) {
        failure f = faultof(fault::proopen);
        f.err = errno;
        face.failed(face.ctx, f);
        return false;
    }
    tfile* dup = nullptr;
    if (!face.duplicate(face.ctx, &dup)) {
        face.closeprofile(face.ctx);
        return false;
    }
    failure why;
    bool ok = walkprofile(&pro, dup, &e->pc, &why);
    // The duplicate is complete: it goes to the disk during the merge. A
    // write that failed stays the file's, for its face to say.
    if (ok && dup) {
        copyrest(pro.r, dup);
        tahead(dup);
    }
    if (ok && pro.r->failed) {
        why = faultof(fault::proread);
        why.err = pro.r->err;
        ok = false;
    }
    face.closeprofile(face.ctx);
    if (!ok) {
        face.failed(face.ctx, why);
        return false;
    }
    e->bypass = e->pc.s + 1 + e->pc.q;
    return face.duplicated(face.ctx);
}

// Each data file opened in turn and its header read, and each step
// planned; the first that fails is the lowest step that fails.
void passheaders(engine* e)
{
    dataheader left;
    for (std::size_t k = 0; k < e->n; ++k) {
        int s = k == 0 ? 1 : static_cast<int>(k);
        failure why = faultof(fault::dataopen, k);
        e->in[k].r = e->face.opendata(e->face.ctx, k, &why);
        if (!e->in[k].r) {
            failat(e, s, why);
            return;
        }
        dataheader hd;
        if (!readheader(&e->in[k], k, &hd, &why)) {
            failat(e, s, why);
            return;
        }
        if (k == 0) {
            left = hd;
            continue;
        }
        if (!planstep(e->pc, left, hd, s, &e->st[k], &why)) {
            failat(e, s, why);
            return;
        }
        left = e->st[k].sum;
    }
}

// The body lines of every step below the lowest that failed, the top
// step's into the summed data (when every header passed); then what
// failed, the write first.
bool mergebodies(engine* e)
{
    int top = e->failstep == INT_MAX ? static_cast<int>(e->n) - 1 : e->failstep - 1;
    tfile* out = nullptr;
    if (e->failstep == INT_MAX) {
        if (!e->face.output(e->face.ctx, &out)) {
            e->face.closeinputs(e->face.ctx);
            return false;
        }
        if (out) {
            if (e->n > mostbehind)
                tsmallwrites(out);
            const dataheader& h = e->st[e->n - 1].sum;
            tprintf(out, "%d%c%d%c%d%c%d%c%d%c", h.f[0], ',', e->pc.q, ',', h.f[1], ',', h.f[2], ',', h.f[3], '\n');
        }
    }
    for (int s = 1; s <= top; ++s)
        e->total += e->st[s].max > 0 ? e->st[s].max : 0;
    e->plainsums = e->failstep == INT_MAX && plainplan(*e);
    if (e->n == 2 && out && e->failstep == INT_MAX)
        mergetwo(e, out);
    else
        runsteps(e, top, out);
    // A write that failed behind the merge is the merge's.
    if (out && !e->werr && !tsettle(out))
        e->werr = writeerr();
    e->face.closeinputs(e->face.ctx);
    if (e->werr) {
        failure f = faultof(fault::write);
        f.err = e->werr;
        e->face.failed(e->face.ctx, f);
    }
    if (e->failstep != INT_MAX)
        e->face.failed(e->face.ctx, e->why);
    return e->werr == 0 && e->failstep == INT_MAX;
}

}  // namespace

bool combinefiles(combineface& face, std::size_t n, combined* result)
{
    engine e(face, n);
    if (!walk(&e))
        return false;
    passheaders(&e);
    if (!mergebodies(&e))
        return false;
    if (result) {
        result->pc = e.pc;
        result->sum = e.st[n - 1].sum;
        result->max = std::max<int64_t>(e.st[n - 1].max, 0);
        result->lines.clear();
        for (const source& s : e.in)
            result->lines.push_back(s.line - 1);
    }
    return face.putinplace(face.ctx);
}
