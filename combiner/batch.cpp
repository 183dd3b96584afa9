// The engine's face on the command line: host paths as given, the
// outputs in the output directory, and each failure as a line on standard
// error, file:line: first where it has a line.
#include "combiner/batch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "combiner/engine.h"
#include "dos/files/openhost.h"
#include "dos/files/pairput.h"
#include "dos/files/textfile.h"
#include "dos/files/aheadread.h"
#include "dos/files/textin.h"
#include "dos/files/textscan.h"
#include "dos/processes/failnote.h"
#include "dos/processes/signals.h"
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
struct progressline {
    bool tty = false;
    long long start = 0;
    int64_t total = 0, done = 0;
    int shown = -1;
};

void progressbegin(progressline* p, int64_t total)
{
    p->tty = ::isatty(STDERR_FILENO) == 1;
    p->start = nowms();
    p->total = total;
}

void progresstick(progressline* p)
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

// One input, read through its own fixed buffer by the text conventions of a
// DOS text file (textin.h), with room before and after its text, so that a
// plain line is tested with loads that may reach a little beyond the line.
struct input {
    const char* name = "";
    textin r;
    source s{&r};
    std::span<char> buf;
    // Where two inputs are merged, a second buffer each that a thread
    // reads on ahead into.
    std::span<char> other;
    aheadread* ahead = nullptr;
};

// The buffers of n inputs of size bytes each (two each when ahead), every
// one with its room on either side (zeroed: only the bytes up to a read's
// end are ever used). The buffers' own pages are touched only as reads
// fill them.
struct inputs {
    std::unique_ptr<char[]> store;
    std::unique_ptr<input[]> in;
    std::unique_ptr<aheadread[]> aheads;
    inputs(std::size_t n, std::size_t size, bool ahead = false)
        : store(new char[(ahead ? 2 : 1) * n * (tslack + size + tslack)]),
          in(new input[n]),
          aheads(ahead ? new aheadread[n] : nullptr)
    {
        for (std::size_t k = 0; ahead && k < n; ++k)
            in[k].ahead = &aheads[k];
        for (std::size_t k = 0; k < (ahead ? 2 : 1) * n; ++k) {
            char* at = store.get() + k * (tslack + size + tslack);
            std::memset(at, 0, tslack);
            std::memset(at + tslack + size, 0, tslack);
            (k < n ? in[k].buf : in[k - n].other) = std::span<char>(at + tslack, size);
        }
    }
};

// Opened for reading, its buffer kept; false with errno.
bool inopen(input* in, const char* name)
{
    in->name = name;
    in->r = textin{};
    in->r.buf = in->buf;
    in->s.line = 0;
    in->r.fd = openhost(name, O_RDONLY, true);
    if (in->r.fd < 0) {
        in->r.err = errno;
        return false;
    }
    ::posix_fadvise(in->r.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

void inclose(input* in)
{
    tstopahead(&in->r);
    if (in->r.fd >= 0)
        ::close(in->r.fd);
    in->r.fd = -1;
}

// The first of the data files that is the same file as data file k: its
// index, or k when there is none.
std::size_t firstof(const std::vector<inputid>& ids, std::size_t k)
{
    for (std::size_t j = 0; j < k; ++j)
        if (ids[k].known && ids[j].known && ids[j].dev == ids[k].dev && ids[j].ino == ids[k].ino)
            return j;
    return k;
}

// --- Messages of failures -----------------------------------------------------

std::string at(const char* name, int64_t line) { return std::string(name) + ":" + std::to_string(line) + ": "; }

std::string n2s(int64_t v) { return std::to_string(v); }

// The line of a failure of the profile (named pro) or of the data file
// named data (with other, the one it repeats).
std::string message(const failure& f, const char* pro, const char* data, const char* other,
                    const std::string& dtatarget)
{
    std::string p = pro, d = data;
    switch (f.what) {
        case fault::proopen:
        case fault::proread:
            return p + ": " + cause(f.err);
        case fault::proempty:
            return f.err ? p + ": " + cause(f.err) : p + ": is empty, not a profile";
        case fault::countrange:
            return at(pro, 1) + (f.field == 1 ? "question count" : "block base") + " out of range";
        case fault::nocounts:
            return at(pro, 1) +
                   "first line does not begin with the question count and the block base, each ended by a comma";
        case fault::manyquestions:
            return at(pro, 1) + "more than 99 questions (" + n2s(f.a) + ")";
        case fault::endsbefore:
            return p + ": ends after " + grouped(f.line) + " lines, before question " + n2s(f.a) + " of " + n2s(f.b);
        case fault::nochoices:
            return at(pro, f.line) + "question line has no choice count";
        case fault::choicerange:
            return at(pro, f.line) + "choice count out of range";
        case fault::endsinside:
            return p + ": ends after " + grouped(f.line) + " lines, inside question " + n2s(f.a) + " of " + n2s(f.b) +
                   " (" + n2s(f.field) + " choices)";
        case fault::dataopen:
            return d + ": " + cause(f.err);
        case fault::twice:
            return d + ": data file " + n2s(static_cast<int64_t>(f.input) + 1) + " is data file " + n2s(f.a + 1) +
                   ", " + other + ", again: a data file is combined only once";
        case fault::dataempty:
            return f.err ? d + ": " + cause(f.err) : d + ": empty data file, which cannot be added";
        case fault::fields:
            return at(data, 1) + "header has " + n2s(f.a) + (f.a == 1 ? " field" : " fields") + ", needs 5";
        case fault::fieldrange:
            return at(data, 1) + "header field " + n2s(f.field) + " is outside -32768..32767";
        case fault::headersum:
            return at(data, 1) + "sum too large for a data file (header field " + n2s(f.field) + ": " + n2s(f.a) +
                   " + " + n2s(f.b) + ", step " + n2s(f.step) + ")";
        case fault::bodyshort:
            return f.err ? d + ": " + cause(f.err)
                         : d + ": ends after " + grouped(f.a) + " of " + grouped(f.b) + " body lines";
        case fault::nocomma:
            return at(data, f.line) + "body line has no comma";
        case fault::bodyrange:
            return at(data, f.line) + "body line has a number outside -32768..32767";
        case fault::bodysum:
            return at(data, f.line) + "sum too large for a data file (" + n2s(f.a) + " + " + n2s(f.b) + ", step " +
                   n2s(f.step) + ")";
        case fault::stepshort:
            return "the combined data of step " + n2s(f.step - 1) + " ends after " + grouped(f.a) +
                   " body lines, step " + n2s(f.step) + " needs more";
        case fault::write:
            return fullpath(dtatarget) + ": cannot write: " + std::strerror(f.err);
    }
    return d;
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
        say(fullpath(std::string(dir)) + ": cannot create a file there: " + std::strerror(tlasterror()));
        name->clear();
    }
    return f;
}

struct outputs {
    std::string pro, dta;  // scratch names; empty when none
    tfile* fpro = nullptr;
    tfile* fdta = nullptr;
};

// The outputs' scratch files go, and the output directory's turn with
// them.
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

// Another run is writing the output directory's outputs: said, and this
// one waits for its turn (Ctrl-C still ends it).
void turnwait(std::string_view dir, bool waiting)
{
    if (waiting)
        say(fullpath(std::string(dir.empty() ? "." : dir)) + ": waiting for another combine writing there");
}

bool finish(tfile* f, const std::string& target)
{
    bool ok = tsync(f);
    ok = tclose(f) && ok;
    if (!ok)
        say(fullpath(target) + ": cannot write: " + std::strerror(tlasterror() ? tlasterror() : EIO));
    return ok;
}

// --- The face ---------------------------------------------------------------

// With write false, the combine only goes through the files: nothing is
// made, and every failure is said all the same; with quiet too, only the
// failures of sums, which a check of each file by itself cannot see.
class batchface {
public:
    batchface(const batchrun& run, bool w, bool q)
        : r(run),
          write(w),
          quiet(q),
          dtatarget(outpath(r.outdir, "combined.dta")),
          protarget(outpath(r.outdir, "combined.pro")),
          ins(run.data.size(), batchbuf(run.data.size()), run.data.size() == 2),
          pro(1, batchbuf(2))
    {
    }
    ~batchface() { dropoutputs(&o, r.outdir); }

    textin* openprofile()
    {
        input* p = &pro.in[0];
        if (inopen(p, r.profile)) {
            profile = idof(&p->r);
            return &p->r;
        }
        errno = p->r.err;
        return nullptr;
    }
    // A data file given twice, by its name again, another name or a link,
    // would count one machine's tallies twice: refused.
    textin* opendata(std::size_t k, failure* why)
    {
        input* in = &ins.in[k];
        if (!inopen(in, r.data[k])) {
            why->err = in->r.err;
            return nullptr;
        }
        ids.push_back(idof(&in->r));
        if (std::size_t j = firstof(ids, k); j < k) {
            why->what = fault::twice;
            why->a = static_cast<int64_t>(j);
            return nullptr;
        }
        if (in->ahead)
            tstartahead(&in->r, in->ahead, in->other);
        return &in->r;
    }
    void closeprofile() { inclose(&pro.in[0]); }
    void closeinputs()
    {
        clearprogress();
        for (std::size_t k = 0; k < r.data.size(); ++k)
            inclose(&ins.in[k]);
    }

    // A profile that is the file at combined.dta would be lost to the
    // sums; the profile that is combined.pro already stays as it is.
    bool duplicate(tfile** dup)
    {
        *dup = nullptr;
        if (!write)
            return true;
        if (holds(dtatarget, profile)) {
            say(fullpath(dtatarget) + ": cannot replace: it is the profile " + std::string(r.profile));
            return false;
        }
        // Runs writing one directory's outputs take turns, from the first
        // scratch file to the commit.
        setturnnotice(turnwait);
        if (!taketurn(r.outdir)) {
            say(fullpath(r.outdir.empty() ? std::string(".") : std::string(r.outdir)) + ": " + std::strerror(errno));
            return false;
        }
        if (holds(protarget, profile))
            return true;
        o.fpro = scratchin(r.outdir, &o.pro);
        if (o.fpro)
            treplaces(o.fpro, protarget, [this](const struct stat& st) { return anyinput(st); });
        *dup = o.fpro;
        return o.fpro != nullptr;
    }
    bool duplicated() { return true; }

    bool output(tfile** out)
    {
        *out = nullptr;
        if (!write)
            return true;
        o.fdta = scratchin(r.outdir, &o.dta);
        // Of more inputs than two, the merge's threads take every free
        // processor, and the old pages go by the rename as before.
        if (o.fdta && r.data.size() <= 2)
            treplaces(o.fdta, dtatarget, [this](const struct stat& st) { return anyinput(st); });
        *out = o.fdta;
        return o.fdta != nullptr;
    }
    bool putinplace();
    const combined* said = nullptr;  // what -v says, before the commit

    void failed(const failure& f)
    {
        if (!write && quiet && f.what != fault::bodysum && f.what != fault::stepshort)
            return;
        say(message(f, r.profile, dataname(f.input), dataname(static_cast<std::size_t>(f.a)), dtatarget));
    }
    void progress(int64_t done, int64_t total)
    {
        if (!begun) {
            progressbegin(&prog, total);
            begun = true;
        }
        prog.done = done;
        progresstick(&prog);
    }

private:
    const char* dataname(std::size_t k) const { return k < r.data.size() ? r.data[k] : ""; }
    // The file st describes is the profile or a data file opened so far.
    bool anyinput(const struct stat& st) const
    {
        auto is = [&](const inputid& id) { return isinput(st, id); };
        return is(profile) || std::any_of(ids.begin(), ids.end(), is);
    }
    const batchrun& r;
    bool write, quiet;
    std::string dtatarget, protarget;
    inputs ins, pro;
    outputs o;
    progressline prog;
    bool begun = false;
    inputid profile;
    std::vector<inputid> ids;  // of the data files opened so far
};

void verbose(const combined& c, const batchrun& r, const std::string& target)
{
    std::size_t n = r.data.size();
    for (std::size_t k = 0; k < n; ++k)
        std::printf("%s: %s body lines read\n", r.data[k], grouped(c.lines[k]).c_str());
    std::printf("%s: %zu data files combined; header %d,%u,%d,%d,%d; %s body lines\n", target.c_str(), n, c.sum.f[0],
                static_cast<unsigned>(c.pc.q), c.sum.f[1], c.sum.f[2], c.sum.f[3], grouped(c.max).c_str());
}

// Both complete and on disk, they replace the old pair in one commit, once
// neither name is held by something no rename may replace, asked again
// under the turn just before the first rename. What -v says is said
// before: a failure there keeps the old pair.
bool batchface::putinplace()
{
    if (!write)
        return true;
    bool ok = (!o.fpro || finish(o.fpro, protarget)) && finish(o.fdta, dtatarget);
    o.fpro = o.fdta = nullptr;
    if (!ok)
        return false;
    if (said) {
        verbose(*said, r, dtatarget);
        if (std::fflush(stdout) != 0) {
            say(std::string("standard output: ") + std::strerror(errno));
            return false;
        }
    }
    std::array<pairpart, 2> parts;
    std::size_t n = 0;
    if (!o.pro.empty())
        parts[n++] = {o.pro, "combined.pro"};
    parts[n++] = {o.dta, "combined.dta"};
    std::string why;
    auto check = [&] {
        if (holds(dtatarget, profile)) {
            why = fullpath(dtatarget) + ": cannot replace: it is the profile " + std::string(r.profile);
            return false;
        }
        // A read-only output is one its owner protects: it is kept.
        for (const std::string* t : {&protarget, &dtatarget})
            if ((t == &dtatarget || !o.pro.empty()) && tkeepshost(*t)) {
                why = fullpath(*t) + ": cannot replace: " +
                      (errno == EISDIR || errno == EEXIST ? "not a regular file" : std::strerror(errno));
                return false;
            }
        return true;
    };
    std::size_t at = 0;
    putres put = putpair(r.outdir, std::span(parts.data(), n), check, &at);
    if (put == putres::failed)
        why = fullpath(parts[at].target == "combined.pro" ? protarget : dtatarget) +
              ": cannot replace: " + (errno == EISDIR || errno == EEXIST ? "not a regular file" : std::strerror(errno));
    if (put != putres::put) {
        say(why);
        return false;
    }
    o.pro.clear();
    o.dta.clear();
    return true;
}

// The combine itself; with write false, only whether it would go through.
int combineall(const batchrun& r, bool write, bool quiet = false)
{
    std::size_t n = r.data.size();
    if (!enoughfiles(n) || (write && !isdir(r.outdir)))
        return 1;
    if (write)
        handlesignals();
    combined c;
    batchface face(r, write, quiet);
    if (write && r.verbose)
        face.said = &c;
    combineface table = faceof(&face);
    return combinefiles(table, n, &c) ? 0 : 1;
}

}  // namespace

int batchcombine(const batchrun& r) { return combineall(r, true); }

int batchcheck(const batchrun& r)
{
    std::size_t n = r.data.size();
    inputs one(1, batchbuf(2));
    input* in = &one.in[0];
    std::string dtatarget = outpath(r.outdir, "combined.dta");
    auto sayfailure = [&](const failure& f) {
        say(message(f, r.profile, f.input < n ? r.data[f.input] : "", f.what == fault::twice ? r.data[f.a] : "",
                    dtatarget));
    };
    procounts pc;
    failure why;
    if (!inopen(in, r.profile)) {
        why.what = fault::proopen;
        why.err = in->r.err;
        sayfailure(why);
        return 1;
    }
    bool walked = walkprofile(&in->s, nullptr, &pc, &why);
    if (walked && in->r.failed) {
        why = failure{};
        why.what = fault::proread;
        why.err = in->r.err;
        walked = false;
    }
    inclose(in);
    if (!walked) {
        sayfailure(why);
        return 1;
    }
    // The headers first, one file at a time: the lines a file must hold
    // follow the flags of the files before it and its own.
    std::vector<dataheader> hds(n);
    std::vector<bool> usable(n, false);
    std::vector<std::vector<failure>> hdrwhy(n);
    std::vector<inputid> ids(n);
    bool problems = false;
    for (std::size_t k = 0; k < n; ++k) {
        why = failure{};
        why.input = k;
        bool ok = inopen(in, r.data[k]);
        why.what = fault::dataopen;
        why.err = in->r.err;
        if (ok) {
            ids[k] = idof(&in->r);
            if (std::size_t j = firstof(ids, k); j < k) {
                why.what = fault::twice;
                why.a = static_cast<int64_t>(j);
                ok = false;
            }
        }
        ok = ok && readheader(&in->s, k, &hds[k], &why);
        usable[k] = ok || why.what == fault::fieldrange || why.what == fault::fields;
        if (!ok) {
            hdrwhy[k].push_back(why);
            problems = true;
            if (!usable[k])
                hds[k] = dataheader{{0, 0, 0, 0}};
        }
        inclose(in);
    }
    std::vector<step> st(std::max<std::size_t>(n, 2));
    int64_t bypass = pc.s + 1 + pc.q;
    dataheader left = hds[0];
    // A file alone is judged by what no partner changes: the fewest body
    // lines a combine reads from it, whatever the other file's header
    // field 3 (which decides the blocks and who supplies the first), and
    // the most, up to which its lines are read.
    int64_t fewest = 0, most = 0;
    if (n == 1) {
        fewest = INT64_MAX;
        int32_t own = hds[0].f[1];
        for (int32_t other : {0, 1, -1, -own, 1 - own, 32767, -32768}) {
            step x;
            if (other < -32768 || other > 32767 ||
                !planstep(pc, left, dataheader{{0, static_cast<int16_t>(other), 0, 0}}, 1, &x, &why))
                continue;
            fewest = std::min(fewest, needed(x, bypass, true));
            most = std::max(most, needed(x, bypass, true));
        }
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (!planstep(pc, left, hds[k], static_cast<int>(k), &st[k], &why)) {
            hdrwhy[k].push_back(why);
            problems = true;
        }
        left = st[k].sum;
    }
    // Each file's body: every defective line among those needed, too few,
    // and a note of those after the last needed.
    for (std::size_t k = 0; k < n; ++k) {
        for (const failure& f : hdrwhy[k])
            sayfailure(f);
        if (!usable[k])
            continue;
        int64_t need = n == 1 ? most : k == 0 ? needed(st[1], bypass, true) : needed(st[k], bypass, false);
        if (!inopen(in, r.data[k]))
            continue;
        restofline(&in->s);
        in->s.line = 1;
        int64_t present = 0;
        bool ended = false;
        for (; present < need && !ended; ++present) {
            int16_t a, b;
            why = failure{};
            why.input = k;
            if (getnumstr(&in->s, &a, &b, &why))
                continue;
            ended = why.what == fault::bodyshort;
            if (!ended) {
                sayfailure(why);
                problems = true;
            }
        }
        if (ended)
            --present;
        if (present < need && n == 1 && present >= fewest && !in->r.err) {
            say(std::string(r.data[k]) + ": note: checked alone: " + grouped(present) +
                (present == 1 ? " body line" : " body lines") +
                ", which a combine reads all of with some data files: it reads " + grouped(fewest) + " to " +
                grouped(most) + ", by field 3 of the other file's header");
        } else if (present < need) {
            why = failure{};
            why.what = fault::bodyshort;
            why.input = k;
            why.err = in->r.err;
            why.a = present;
            why.b = n == 1 ? fewest : need;
            sayfailure(why);
            problems = true;
        } else {
            int64_t lastneeded = in->s.line, extra = 0;
            for (int c = tinchar(&in->r); c >= 0; c = tinchar(&in->r)) {
                ++extra;
                restofline(&in->s);
            }
            if (extra > 0)
                say(at(r.data[k], lastneeded + 1) + "note: " + grouped(extra) + (extra == 1 ? " line" : " lines") +
                    " after the last of the " + grouped(need) + " body lines needed, not read");
            if (r.verbose)
                std::printf("%s: %s body lines, as needed\n", r.data[k], grouped(need).c_str());
        }
        inclose(in);
    }
    // Whether the sums of their lines fit is the combine's own question,
    // asked of every step below the first that cannot be made, whatever
    // the files' own problems; those are not said again.
    if (n > 1 && combineall(r, false, problems) != 0)
        problems = true;
    return problems ? 1 : 0;
}
