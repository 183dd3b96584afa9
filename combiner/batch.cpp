// The N-way combine: data files D0..Dn-1 are combined as the screens would
// combine them pairwise, step s (1..n-1) taking the result of the step
// before (D0 for step 1) and Ds. Each step is a stream of body lines that
// the step above pulls as it needs them, so every file is read once, side
// by side, and nothing between the steps is ever stored. Where a step would
// have stopped, the steps above it would never have run: the failure
// reported is the one of the lowest step that fails.
#include "combiner/batch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "combiner/datahead.h"
#include "combiner/plainline.h"
#include "combiner/profline.h"
#include "dos/files/openhost.h"
#include "dos/files/pairput.h"
#include "dos/files/textfile.h"
#include "dos/files/textscan.h"
#include "dos/processes/signals.h"
#include "dos/shared/dosnum.h"
#include "dos/shared/sink.h"

namespace {

// --- Messages and progress ------------------------------------------------

// The progress line, when one is on the terminal: a signal clears it too.
volatile sig_atomic_t progressshown = 0;
constexpr char clearline[] = "\r\x1b[K";

void clearprogress()
{
    if (progressshown) {
        writeall(STDERR_FILENO, clearline, sizeof clearline - 1);
        progressshown = 0;
    }
}

// One line per problem; what may hold several, one a line.
void say(const std::string& what)
{
    clearprogress();
    std::string lines;
    for (std::size_t at = 0; at <= what.size();) {
        std::size_t end = std::min(what.find('\n', at), what.size());
        lines += "vxtladd: " + what.substr(at, end - at) + "\n";
        at = end + 1;
    }
    writeall(STDERR_FILENO, lines.data(), lines.size());
}

// 29899 as "29,899".
std::string grouped(int64_t v)
{
    std::string d = std::to_string(v < 0 ? -v : v), out;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i > 0 && (d.size() - i) % 3 == 0)
            out += ',';
        out += d[i];
    }
    return v < 0 ? "-" + out : out;
}

std::string cause(int e) { return e == EINVAL ? "not a regular file" : std::strerror(e); }

long long nowms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Percent of the body lines of all steps, redrawn on one line of a terminal
// once the run has taken about a second; never into a pipe or a file.
struct progress {
    bool tty = false;
    long long start = 0;
    int64_t total = 0, done = 0;
    int shown = -1;
};

void progressbegin(progress* p, int64_t total)
{
    p->tty = ::isatty(STDERR_FILENO) == 1;
    p->start = nowms();
    p->total = total;
}

void progresstick(progress* p)
{
    if (!p->tty || p->total <= 0 || nowms() - p->start < 1000)
        return;
    int pct = static_cast<int>(p->done * 100 / p->total);
    if (pct == p->shown)
        return;
    p->shown = pct;
    std::string line = "\rvxtladd: combining, " + std::to_string(pct) + "%";
    progressshown = 1;
    writeall(STDERR_FILENO, line.data(), line.size());
}

// --- Signals ----------------------------------------------------------------

// A signal that ends the run clears the progress line; the text-file layer
// has registered the drop of its scratch files with the same handler.
void clearonsignal()
{
    if (progressshown)
        writeall(STDERR_FILENO, clearline, sizeof clearline - 1);
}

void handlesignals()
{
    catchends();
    addcleanup(clearonsignal);
}

// --- Reading ----------------------------------------------------------------

// One input, read through its own fixed buffer; the text conventions of a
// DOS text file: carriage returns dropped, a Ctrl-Z ends the text. The
// buffer has room before and after its text, so that a plain line is
// tested with loads that may reach a little beyond the line.
constexpr std::size_t bufpad = 16;
struct input {
    const char* name = "";
    int fd = -1;
    int err = 0;  // errno of a failed open or read
    bool atend = false;
    std::size_t pos = 0, len = 0;
    int64_t line = 0;  // lines begun so far
    std::array<char, bufpad + batchbuf + bufpad> store{};
    char* text() { return store.data() + bufpad; }
};

bool inopen(input* in, const char* name)
{
    in->name = name;
    in->fd = openhost(name, O_RDONLY, true);
    if (in->fd < 0) {
        in->err = errno;
        return false;
    }
    ::posix_fadvise(in->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

void inclose(input* in)
{
    if (in->fd >= 0)
        ::close(in->fd);
    in->fd = -1;
}

// The unread text moved to the buffer's start and as much more read after
// it as fits, for a run of whole lines.
void refillkeep(input* in)
{
    if (in->atend || in->fd < 0)
        return;
    std::size_t keep = in->len - in->pos;
    std::memmove(in->text(), in->text() + in->pos, keep);
    in->pos = 0;
    in->len = keep;
    ssize_t r;
    do
        r = ::read(in->fd, in->text() + keep, batchbuf - keep);
    while (r < 0 && errno == EINTR);
    if (r <= 0) {
        in->atend = true;
        if (r < 0)
            in->err = errno;
        return;
    }
    auto n = static_cast<std::size_t>(r);
    if (const void* z = std::memchr(in->text() + keep, 26, n)) {
        n = static_cast<std::size_t>(static_cast<const char*>(z) - (in->text() + keep));
        in->atend = true;
    }
    in->len = keep + n;
}

// The buffer, all read, filled anew; false at the end of the text.
bool fill(input* in)
{
    in->pos = in->len;
    refillkeep(in);
    return in->pos < in->len;
}

inline int getch(input* in)
{
    for (;;) {
        while (in->pos < in->len) {
            char c = in->text()[in->pos++];
            if (c != '\r')
                return static_cast<unsigned char>(c);
        }
        if (!fill(in))
            return -1;
    }
}

// The rest of a line, to its newline or the end of the text.
void restofline(input* in)
{
    for (int c = getch(in); c >= 0 && c != '\n'; c = getch(in)) {
    }
}

// --- The profile ------------------------------------------------------------

struct procounts {
    uint16_t q = 0, demog = 0;
    int64_t s = 0;  // the choice counts' sum
};

// The profile is read once: each character the walk takes is copied to the
// duplicate as it goes (a newline as CR LF), then the rest after the walk.
struct proread {
    input* in;
    tfile* copy;  // nullptr when no duplicate is written
};

int pgetc(proread* p)
{
    int c = getch(p->in);
    if (c >= 0 && p->copy)
        tputc(p->copy, static_cast<char>(c));
    return c;
}

// One line, its first keep characters (the newline included) into buf with
// a zero byte after them; false when nothing could be read.
bool pline(proread* p, char* buf, std::size_t keep)
{
    std::size_t n = 0;
    int c = pgetc(p);
    if (buf)
        buf[0] = 0;
    if (c < 0)
        return false;
    ++p->in->line;
    for (; c >= 0; c = pgetc(p)) {
        if (buf && n < keep)
            buf[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    if (buf)
        buf[n] = 0;
    return true;
}

std::string at(const input* in, int64_t line) { return std::string(in->name) + ":" + std::to_string(line) + ": "; }

// The counts as the screens' engine reads them, the same profiles refused;
// an empty string, or what is wrong.
std::string walkprofile(proread* p, procounts* pc)
{
    input* in = p->in;
    std::string name = in->name;
    std::array<char, 101> fline{};
    if (!pline(p, fline.data(), 99))
        return in->err ? name + ": " + cause(in->err) : name + ": is empty, not a profile";
    countsline counts = walkcounts(fline.data(), &pc->q, &pc->demog);
    if (counts.toolarge)
        return at(in, 1) + (counts.toolarge == 1 ? "question count" : "block base") + " out of range";
    if (counts.commas < 2)
        return at(in, 1) +
               "first line does not begin with the question count and the block base, each ended by a comma";
    if (pc->q > 99)
        return at(in, 1) + "more than 99 questions (" + std::to_string(pc->q) + ")";
    for (unsigned j = 1; j <= pc->q; ++j) {
        std::string where = " of question " + std::to_string(j) + " of " + std::to_string(pc->q);
        int c = pgetc(p);
        if (c < 0)
            return name + ": ends after " + grouped(in->line) + " lines, before question " + std::to_string(j) +
                   " of " + std::to_string(pc->q);
        int64_t qline = ++in->line;
        questionline line = walkquestion(c, [&] { return pgetc(p); });
        if (!line.comma)
            return at(in, qline) + "question line has no choice count";
        if (!line.fits)
            return at(in, qline) + "choice count out of range";
        int16_t choices = line.choices;
        for (int k = 0; k < 3 + (choices > 0 ? choices : 0); ++k)
            if (!pline(p, nullptr, 0))
                return name + ": ends after " + grouped(in->line) + " lines, inside question " + std::to_string(j) +
                       " of " + std::to_string(pc->q) + " (" + std::to_string(choices) + " choices)";
        pc->s += choices;
    }
    if (in->err)
        return name + ": " + cause(in->err);
    return "";
}

// --- Data files -------------------------------------------------------------

// Header fields 1, 3, 4 and 5; field 2 gives way to the profile's count.
struct header {
    std::array<int16_t, 4> f{1, 0, 0, 0};
};
constexpr std::array<int, 4> fieldno{1, 3, 4, 5};

enum class hres { ok, empty, fields, range };

// The header walk of the screens' engine. *fields is the number of
// fields, *bad the first field outside 16 bits.
hres readheader(input* in, header* hd, int* fields, int* bad)
{
    headline h = walkheader([in] { return getch(in); }, {&hd->f[0], &hd->f[1], &hd->f[2], &hd->f[3]});
    *fields = h.fields;
    *bad = h.bad;
    if (h.fields == 0)
        return hres::empty;
    in->line = 1;
    if (h.fields < 5)
        return hres::fields;
    return h.bad ? hres::range : hres::ok;
}

std::string headerproblem(const input* in, hres r, int fields, int bad)
{
    if (in->fd < 0)
        return std::string(in->name) + ": " + cause(in->err);
    if (r == hres::empty)
        return in->err ? std::string(in->name) + ": " + cause(in->err)
                       : std::string(in->name) + ": empty data file, which cannot be added";
    if (r == hres::fields)
        return at(in, 1) + "header has " + std::to_string(fields) + (fields == 1 ? " field" : " fields") + ", needs 5";
    return at(in, 1) + "header field " + std::to_string(bad) + " is outside -32768..32767";
}

enum class bres { ok, none, nocomma, range };

// One body line into its two numbers, by the rule of the screens' engine:
// the first number ends at the first comma, the second takes any later
// comma as its end; both must fit in 16 bits.
bres readbody(input* in, int16_t* n1, int16_t* n2)
{
    // Nearly every line is a plain one, taken whole when all of it is in
    // the buffer.
    uint64_t digits;
    if (in->len - in->pos >= plainmax)
        if (std::size_t len = plainat(in->text() + in->pos, &digits)) {
            uint64_t pair = numpair(digits);
            *n1 = static_cast<int16_t>(pair & 0xFFFFFFFFu);
            *n2 = static_cast<int16_t>(pair >> 32);
            in->pos += len;
            ++in->line;
            return bres::ok;
        }
    int c = getch(in);
    if (c < 0)
        return bres::none;
    ++in->line;
    numscan a, b;
    bool second = false;
    for (; c >= 0 && c != '\n'; c = getch(in)) {
        if (second)
            numfeed(b, static_cast<char>(c));
        else if (c == ',')
            second = true;
        else
            numfeed(a, static_cast<char>(c));
    }
    if (!second)
        return bres::nocomma;
    if (!numfits(a, n1) || !numfits(b, n2))
        return bres::range;
    return bres::ok;
}

std::string bodyproblem(const input* in, bres r, int64_t needed)
{
    if (r == bres::nocomma)
        return at(in, in->line) + "body line has no comma";
    if (r == bres::range)
        return at(in, in->line) + "body line has a number outside -32768..32767";
    if (in->err)
        return std::string(in->name) + ": " + cause(in->err);
    return std::string(in->name) + ": ends after " + grouped(in->line - 1) + " of " + grouped(needed) + " body lines";
}

// --- The plan of the steps ----------------------------------------------

struct step {
    int64_t max = 0;  // body lines the step writes
    bool f1 = false;  // only the left side's field 3 is above 0
    bool f2 = false;  // only the right side's
    int64_t j = 0;    // body lines made so far
    header sum;       // the step's summed header
};

// Body lines the step reads from its right side (or, with left, from D0).
int64_t needed(const step& st, int64_t bypass, bool left)
{
    bool skips = left ? st.f2 : st.f1;
    if (st.max < 1)
        return 0;
    return st.max - (skips ? std::min(bypass, st.max) : 0);
}

// The header pass of step s: its flags, summed header and length, from the
// header of the step before and the one of its right side; false, with
// *why for the first field, when a field's sum would not fit. Such a sum
// is kept wrapped, so that a check goes on to the lines the steps above
// would need.
bool planstep(const procounts& pc, const header& left, const header& right, const input* in, int s, step* st,
              std::string* why)
{
    st->f1 = left.f[1] > 0 && !(right.f[1] > 0);
    st->f2 = right.f[1] > 0 && !(left.f[1] > 0);
    bool fits = true;
    for (std::size_t i = 0; i < 4; ++i)
        if (!addfits(left.f[i], right.f[i], &st->sum.f[i])) {
            st->sum.f[i] = static_cast<int16_t>(left.f[i] + right.f[i]);
            if (fits)
                *why = at(in, 1) + "sum too large for a data file (header field " + std::to_string(fieldno[i]) + ": " +
                       std::to_string(left.f[i]) + " + " + std::to_string(right.f[i]) + ", step " + std::to_string(s) +
                       ")";
            fits = false;
        }
    int64_t n = pc.demog;
    if (pc.demog > 1 && st->sum.f[1] > 0)
        n = int64_t{pc.demog} + 1;
    st->max = (pc.s + 1 + pc.q) * n + pc.q;
    return fits;
}

// --- The engine -------------------------------------------------------------

struct engine {
    input* in = nullptr;   // in[0..steps]
    std::vector<step> st;  // st[1..steps]
    int64_t bypass = 0;
    int failstep = INT_MAX;  // the lowest step that failed
    std::string failure;
    int werr = 0;  // errno of a failed write
    progress prog;
    // Every step a plain sum of its two sides' lines alike: no flag set, the
    // same length. Then the lines go in runs (see plainrun).
    bool plainsums = false;
    // During a run, each input's place in its buffer and the length of its
    // line taken last, side by side.
    std::vector<const char*> at;
    std::vector<std::size_t> lens;
};

void failat(engine* e, int s, std::string why)
{
    if (s < e->failstep) {
        e->failstep = s;
        e->failure = std::move(why);
    }
}

bool readside(engine* e, int s, input* in, bool left, int16_t* a, int16_t* b)
{
    bres r = readbody(in, a, b);
    if (r == bres::ok)
        return true;
    failat(e, s, bodyproblem(in, r, needed(e->st[s], e->bypass, left)));
    return false;
}

// The next body line of step s, made with the next lines of the steps
// below it that it needs; false on a failure, which is noted.
bool produce(engine* e, int s, int16_t* o1, int16_t* o2)
{
    // Down to the lowest step that must make a line for this one.
    int b = s;
    bool shortleft = false;
    for (;;) {
        const step& x = e->st[b];
        if ((x.f2 && x.j + 1 <= e->bypass) || b == 1)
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
        ++e->prog.done;
        if (t == b && !(x.f2 && j <= e->bypass)) {
            if (shortleft) {
                // Cannot happen with sums that fit, but the pairwise rule
                // would stop here, its first file ending early.
                failat(e, t,
                       "the combined data of step " + std::to_string(t - 1) + " ends after " +
                           grouped(e->st[t - 1].max) + " body lines, step " + std::to_string(t) + " needs more");
                return false;
            }
            if (!readside(e, t, &e->in[0], true, &l1, &l2))
                return false;
        }
        int16_t r1 = 0, r2 = 0;
        if (!(x.f1 && j <= e->bypass) && !readside(e, t, &e->in[t], false, &r1, &r2))
            return false;
        int16_t s1, s2;
        bool fit1 = addfits(l1, r1, &s1);
        if (!fit1 || !addfits(l2, r2, &s2)) {
            failat(e, t,
                   at(&e->in[t], e->in[t].line) + "sum too large for a data file (" + std::to_string(fit1 ? l2 : l1) +
                       " + " + std::to_string(fit1 ? r2 : r1) + ", step " + std::to_string(t) + ")");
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
        if (e.st[s].f1 || e.st[s].f2 || e.st[s].max != e.st[1].max || e.st[s].j != e.st[1].j)
            return false;
    return true;
}

// Up to this little text left in its buffer, an input is refilled before
// a run; the output is written out when it has less room than this.
constexpr std::size_t lowtext = 64 * plainmax;
constexpr std::size_t lowroom = 64 * summax;

// With plain sums, the next lines of every step at once, as long as every
// data file gives a plain line and their sums stay within 16 bits, written
// to out: as many as every buffer surely holds whole. The lines the run
// stops at go by produce, with every check and message, after which a new
// run may start. The number of lines made; 0 also when out could not be
// written, noted in e->werr.
int64_t plainrun(engine* e, tfile* out)
{
    std::size_t n = e->st.size();
    int last = static_cast<int>(n) - 1;
    step& top = e->st[last];
    if (tspace(out) < lowroom && !tflushfor(out, lowroom)) {
        e->werr = tlasterror() ? tlasterror() : EIO;
        return 0;
    }
    char* q = troom(out, summax);
    if (!q) {
        e->werr = tlasterror() ? tlasterror() : EIO;
        return 0;
    }
    int64_t run = std::min<int64_t>(top.max - top.j, static_cast<int64_t>(tspace(out) / summax));
    for (std::size_t k = 0; k < n && run > 0; ++k) {
        input* in = &e->in[k];
        if (in->len - in->pos < lowtext)
            refillkeep(in);
        run = std::min<int64_t>(run, static_cast<int64_t>((in->len - in->pos) / plainmax));
    }
    if (run <= 0)
        return 0;
    const char** at = e->at.data();
    std::size_t* lens = e->lens.data();
    for (std::size_t k = 0; k < n; ++k)
        at[k] = e->in[k].text() + e->in[k].pos;
    int64_t done = 0;
    for (; done < run; ++done) {
        // Both numbers of every file in one word: two lanes of 32 bits,
        // which no thousands of plain numbers fill. Each input moves on at
        // once, and back should the line not do.
        uint64_t sum = 0;
        std::size_t k = 0;
        for (; k < n; ++k) {
            uint64_t digits;
            std::size_t len = plainat(at[k], &digits);
            if (len == 0)
                break;
            at[k] += len;
            lens[k] = len;
            sum += numpair(digits);
        }
        // Every number is positive: when the whole sums fit, so does each
        // partial sum of every step.
        auto s1 = static_cast<unsigned>(sum & 0xFFFFFFFFu), s2 = static_cast<unsigned>(sum >> 32);
        if (k < n || s1 > 32767 || s2 > 32767) {
            while (k > 0) {
                --k;
                at[k] -= lens[k];
            }
            break;
        }
        q = numtextu(q, s1);
        *q++ = ',';
        q = tnewline(numtextu(q, s2));
    }
    tfilled(out, q);
    for (std::size_t k = 0; k < n; ++k) {
        e->in[k].pos = static_cast<std::size_t>(at[k] - e->in[k].text());
        e->in[k].line += done;
    }
    for (std::size_t s = 1; s < n; ++s)
        e->st[s].j += done;
    e->prog.done += done * last;
    return done;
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
// False when a write failed.
bool runsteps(engine* e, int top, tfile* out)
{
    int last = static_cast<int>(e->st.size()) - 1;
    int64_t total = 0;
    for (int s = 1; s <= top; ++s)
        total += e->st[s].max > 0 ? e->st[s].max : 0;
    progressbegin(&e->prog, total);
    bool wrote = true;
    unsigned ticks = 0;
    bool runs = e->plainsums && top == last && out;
    if (runs) {
        e->at.resize(e->st.size());
        e->lens.resize(e->st.size());
    }
    for (int t = top; t >= 1;) {
        while (e->st[t].j < e->st[t].max) {
            if (runs && e->failstep == INT_MAX) {
                int64_t done = plainrun(e, out);
                if (e->werr) {
                    wrote = false;
                    out = nullptr;
                    runs = false;
                }
                if (done > 0) {
                    progresstick(&e->prog);
                    continue;
                }
            }
            int16_t a, b;
            if (!produce(e, t, &a, &b))
                break;
            if (t == last && out && e->failstep == INT_MAX && !putbody(out, a, b)) {
                e->werr = tlasterror() ? tlasterror() : EIO;
                wrote = false;
                out = nullptr;
            }
            if ((++ticks & 0xFFFF) == 0)
                progresstick(&e->prog);
        }
        // Below a failed step only the steps under it still count; else
        // the step under this one makes the rest of its lines.
        t = e->failstep <= t ? e->failstep - 1 : t - 1;
    }
    clearprogress();
    return wrote;
}

// --- Setting up -------------------------------------------------------------

// Room for every input at once, the soft limit raised toward the hard one
// when needed.
bool enoughfiles(std::size_t n)
{
    rlim_t need = static_cast<rlim_t>(n) + 16;
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= need)
        return true;
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < need) {
        say(std::to_string(n) + " data files need " + std::to_string(need) +
            " files open at once, but this system allows " + std::to_string(lim.rlim_max) +
            " (ulimit -Hn): combine them in groups, then the groups' results");
        return false;
    }
    lim.rlim_cur = need;
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) {
        say(std::string("cannot open ") + std::to_string(need) + " files at once: " + std::strerror(errno));
        return false;
    }
    return true;
}

bool isdir(std::string_view dir)
{
    struct stat st;
    if (::stat(std::string(dir).c_str(), &st) != 0) {
        say(std::string(dir) + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        say(std::string(dir) + ": not a directory");
        return false;
    }
    return true;
}

bool samefile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string outpath(std::string_view dir, const char* leaf)
{
    std::string d(dir);
    if (d.empty() || d == ".")
        return leaf;
    return d.back() == '/' ? d + leaf : d + "/" + leaf;
}

// A scratch file in the output directory; empty name when none was made.
tfile* scratchin(std::string_view dir, std::string* name)
{
    tfile* f = tcreateuniquein(dir.empty() ? "." : dir, name);
    if (!f) {
        say(std::string(dir) + ": cannot create a file there: " + std::strerror(tlasterror()));
        name->clear();
    }
    return f;
}

struct outputs {
    std::string pro, dta;  // scratch names; empty when none
    tfile* fpro = nullptr;
    tfile* fdta = nullptr;
};

// The outputs' scratch files go, and the directory's turn with them.
void dropoutputs(outputs* o, std::string_view dir)
{
    tcloseall();
    if (!o->pro.empty())
        tdiscard(o->pro);
    if (!o->dta.empty())
        tdiscard(o->dta);
    o->pro.clear();
    o->dta.clear();
    if (hasturn(dir))
        giveturn(dir);
}

// Another run is writing the outputs of the directory: said, and this one
// waits for its turn (Ctrl-C still ends it).
void turnwait(std::string_view dir, bool waiting)
{
    if (waiting)
        say(std::string(dir.empty() ? "." : dir) + ": waiting for another combine writing there");
}

// Both complete and on disk, they replace the old pair in one commit,
// once neither name is held by something no rename may replace, asked
// again under the turn just before the first rename.
bool putoutputs(const batchrun& r, outputs* o, const std::string& protarget, const std::string& dtatarget)
{
    std::array<pairpart, 2> parts;
    std::size_t n = 0;
    if (!o->pro.empty())
        parts[n++] = {o->pro, "combined.pro"};
    parts[n++] = {o->dta, "combined.dta"};
    std::string why;
    auto check = [&] {
        if (samefile(std::string(r.profile), dtatarget)) {
            why = dtatarget + ": cannot replace: it is the profile " + std::string(r.profile);
            return false;
        }
        // A read-only output is one its owner protects: it is kept.
        for (const std::string* t : {&protarget, &dtatarget})
            if ((t == &dtatarget || !o->pro.empty()) && tkeepshost(*t)) {
                why = *t + ": cannot replace: " + (errno == EACCES ? std::strerror(EACCES) : "not a regular file");
                return false;
            }
        return true;
    };
    std::size_t at = 0;
    putres put = putpair(r.outdir, std::span(parts.data(), n), check, &at);
    if (put == putres::failed)
        why =
            (parts[at].target == "combined.pro" ? protarget : dtatarget) + ": cannot replace: " + std::strerror(errno);
    if (put != putres::put) {
        say(why);
        return false;
    }
    o->pro.clear();
    o->dta.clear();
    return true;
}

bool finish(tfile* f, const std::string& target)
{
    bool ok = tsync(f);
    ok = tclose(f) && ok;
    if (!ok)
        say(target + ": cannot write: " + std::strerror(tlasterror() ? tlasterror() : EIO));
    return ok;
}

// The headers of every data file, in order, and the plan of each step; the
// first step whose header pass fails, or INT_MAX.
int passheaders(engine* e, const procounts& pc, std::size_t n, std::string* why)
{
    header left;
    for (std::size_t k = 0; k < n; ++k) {
        input* in = &e->in[k];
        int s = k == 0 ? 1 : static_cast<int>(k);
        header hd;
        int fields = 0, bad = 0;
        hres r = in->fd < 0 ? hres::empty : readheader(in, &hd, &fields, &bad);
        if (in->fd < 0 || r != hres::ok) {
            *why = headerproblem(in, r, fields, bad);
            return s;
        }
        if (k == 0) {
            left = hd;
            continue;
        }
        if (!planstep(pc, left, hd, in, s, &e->st[k], why))
            return s;
        left = e->st[k].sum;
    }
    return INT_MAX;
}

void verbose(const engine& e, std::size_t n, const std::string& target, const procounts& pc)
{
    for (std::size_t k = 0; k < n; ++k)
        std::printf("%s: %s body lines read\n", e.in[k].name, grouped(e.in[k].line - 1).c_str());
    const step& top = e.st[n - 1];
    std::printf("%s: %zu data files combined; header %d,%u,%d,%d,%d; %s body lines\n", target.c_str(), n, top.sum.f[0],
                static_cast<unsigned>(pc.q), top.sum.f[1], top.sum.f[2], top.sum.f[3],
                grouped(top.max > 0 ? top.max : 0).c_str());
}

// The combine itself; with write false, only whether it would go through.
int combineall(const batchrun& r, bool write)
{
    std::size_t n = r.data.size();
    if (!enoughfiles(n) || (write && !isdir(r.outdir)))
        return 1;
    if (write)
        handlesignals();
    std::string dtatarget = outpath(r.outdir, "combined.dta"), protarget = outpath(r.outdir, "combined.pro");
    outputs o;
    auto pro = std::make_unique<input>();
    if (!inopen(pro.get(), r.profile)) {
        say(std::string(r.profile) + ": " + cause(pro->err));
        return 1;
    }
    // A profile that is the file at combined.dta would be lost to the sums.
    if (write && samefile(std::string(r.profile), dtatarget)) {
        say(dtatarget + ": cannot replace: it is the profile " + std::string(r.profile));
        return 1;
    }
    // Runs writing one directory's outputs take turns, from the first
    // scratch file to the commit.
    if (write) {
        setturnnotice(turnwait);
        if (!taketurn(r.outdir)) {
            say(std::string(r.outdir) + ": " + std::strerror(errno));
            return 1;
        }
    }
    // The profile that is combined.pro already stays as it is.
    bool copypro = write && !samefile(std::string(r.profile), protarget);
    if (copypro && !(o.fpro = scratchin(r.outdir, &o.pro))) {
        dropoutputs(&o, r.outdir);
        return 1;
    }
    proread pr{pro.get(), o.fpro};
    procounts pc;
    std::string why = walkprofile(&pr, &pc);
    if (why.empty() && copypro) {
        while (pgetc(&pr) >= 0) {
        }
        if (pro->err)
            why = std::string(r.profile) + ": " + cause(pro->err);
    }
    inclose(pro.get());
    pro.reset();
    if (!why.empty()) {
        say(why);
        dropoutputs(&o, r.outdir);
        return 1;
    }

    engine e;
    std::unique_ptr<input[]> ins(new input[n]);
    e.in = ins.get();
    e.st.resize(n);
    e.bypass = pc.s + 1 + pc.q;
    for (std::size_t k = 0; k < n; ++k)
        inopen(&e.in[k], r.data[k]);
    int hfail = passheaders(&e, pc, n, &why);
    if (hfail != INT_MAX)
        failat(&e, hfail, why);
    int top = hfail == INT_MAX ? static_cast<int>(n) - 1 : hfail - 1;
    e.plainsums = hfail == INT_MAX && plainplan(e);
    bool ok = true;
    if (write && hfail == INT_MAX) {
        o.fdta = scratchin(r.outdir, &o.dta);
        if (!o.fdta) {
            ok = false;
        } else {
            const header& h = e.st[n - 1].sum;
            tprintf(o.fdta, "%d%c%d%c%d%c%d%c%d%c", h.f[0], ',', pc.q, ',', h.f[1], ',', h.f[2], ',', h.f[3], '\n');
        }
    }
    if (ok && !runsteps(&e, top, o.fdta)) {
        say(dtatarget + ": cannot write: " + std::strerror(e.werr));
        ok = false;
    }
    for (std::size_t k = 0; k < n; ++k)
        inclose(&e.in[k]);
    if (e.failstep != INT_MAX) {
        say(e.failure);
        ok = false;
    }
    if (ok && write) {
        ok = (!o.fpro || finish(o.fpro, protarget)) && finish(o.fdta, dtatarget);
        o.fpro = o.fdta = nullptr;
    }
    if (!ok || !write) {
        dropoutputs(&o, r.outdir);
        return ok ? 0 : 1;
    }
    // What -v says is said before the commit: a failure there keeps the old
    // pair.
    if (r.verbose) {
        verbose(e, n, dtatarget, pc);
        if (std::fflush(stdout) != 0) {
            say(std::string("standard output: ") + std::strerror(errno));
            dropoutputs(&o, r.outdir);
            return 1;
        }
    }
    bool put = putoutputs(r, &o, protarget, dtatarget);
    dropoutputs(&o, r.outdir);
    return put ? 0 : 1;
}

}  // namespace

int batchcombine(const batchrun& r) { return combineall(r, true); }

int batchcheck(const batchrun& r)
{
    std::size_t n = r.data.size();
    auto pro = std::make_unique<input>();
    if (!inopen(pro.get(), r.profile)) {
        say(std::string(r.profile) + ": " + cause(pro->err));
        return 1;
    }
    proread pr{pro.get(), nullptr};
    procounts pc;
    std::string why = walkprofile(&pr, &pc);
    inclose(pro.get());
    if (!why.empty()) {
        say(why);
        return 1;
    }
    // The headers first, one file at a time: the lines a file must hold
    // follow the flags of the files before it and its own.
    std::vector<header> hds(n);
    std::vector<bool> usable(n, false);
    std::vector<std::string> hdrwhy(n);
    bool problems = false;
    auto in = std::make_unique<input>();
    for (std::size_t k = 0; k < n; ++k) {
        *in = input{};
        int fields = 0, bad = 0;
        hres h = inopen(in.get(), r.data[k]) ? readheader(in.get(), &hds[k], &fields, &bad) : hres::empty;
        usable[k] = h == hres::ok || h == hres::range || h == hres::fields;
        if (h != hres::ok) {
            hdrwhy[k] = headerproblem(in.get(), h, fields, bad);
            problems = true;
            if (h == hres::empty)
                hds[k] = header{{0, 0, 0, 0}};
        }
        inclose(in.get());
    }
    std::vector<step> st(std::max<std::size_t>(n, 2));
    int64_t bypass = pc.s + 1 + pc.q;
    header left = hds[0];
    // A file alone needs the lines it would give a combine with a file
    // whose counts are all 0.
    if (n == 1) {
        std::string over;
        planstep(pc, left, header{{0, 0, 0, 0}}, in.get(), 1, &st[1], &over);
    }
    for (std::size_t k = 1; k < n; ++k) {
        *in = input{};
        in->name = r.data[k];
        std::string over;
        if (!planstep(pc, left, hds[k], in.get(), static_cast<int>(k), &st[k], &over)) {
            hdrwhy[k] += (hdrwhy[k].empty() ? "" : "\n") + over;
            problems = true;
        }
        left = st[k].sum;
    }
    // Each file's body: every defective line among those needed, too few,
    // and a note of those after the last needed.
    for (std::size_t k = 0; k < n; ++k) {
        if (!hdrwhy[k].empty())
            say(hdrwhy[k]);
        if (!usable[k])
            continue;
        int64_t need = k == 0 ? needed(st[1], bypass, true) : needed(st[k], bypass, false);
        *in = input{};
        if (!inopen(in.get(), r.data[k]))
            continue;
        restofline(in.get());
        in->line = 1;
        int64_t present = 0;
        for (; present < need; ++present) {
            int16_t a, b;
            bres br = readbody(in.get(), &a, &b);
            if (br == bres::none)
                break;
            if (br != bres::ok) {
                say(bodyproblem(in.get(), br, need));
                problems = true;
            }
        }
        if (present < need) {
            say(in->err ? std::string(in->name) + ": " + cause(in->err)
                        : std::string(in->name) + ": ends after " + grouped(present) + " of " + grouped(need) +
                              " body lines");
            problems = true;
        } else {
            int64_t lastneeded = in->line, extra = 0;
            for (int c = getch(in.get()); c >= 0; c = getch(in.get())) {
                ++extra;
                restofline(in.get());
            }
            if (extra > 0)
                say(at(in.get(), lastneeded + 1) + "note: " + grouped(extra) + (extra == 1 ? " line" : " lines") +
                    " after the last of the " + grouped(need) + " body lines needed, not read");
            if (r.verbose)
                std::printf("%s: %s body lines, as needed\n", r.data[k], grouped(need).c_str());
        }
        inclose(in.get());
    }
    if (problems)
        return 1;
    if (n == 1)
        return 0;
    // Each file is sound: whether the sums of their lines fit is the
    // combine's own question.
    return combineall(r, false);
}
