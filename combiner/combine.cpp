#include "combiner/combine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "combiner/combexit.h"
#include "combiner/datahead.h"
#include "combiner/plainline.h"
#include "combiner/profline.h"
#include "combiner/settings.h"
#include "dos/files/pairput.h"
#include "dos/files/textfile.h"
#include "dos/files/textscan.h"
#include "dos/processes/failnote.h"
#include "dos/processes/process.h"
#include "dos/screen/console.h"
#include "dos/shared/dosnum.h"
#include "dos/shared/textbuf.h"
#include "dos/terminal/keyboard.h"

namespace {

// The open text streams: f1 the profile, then the data file under
// examination, then file 1 of the merge; f2 combined.pro, then the second
// data file; f3 the scratch output.
tfile* f1 = nullptr;
tfile* f2 = nullptr;
tfile* f3 = nullptr;

// What the failure screens and the exit rule need, set once at the start
// of a run.
struct exitctx {
    std::string_view profils, dtafil1s, dtafil2s;
    int16_t skippge = 0;
    std::string_view dfds;
};
exitctx ctx;

std::string_view dataname(int x) { return x == 1 ? ctx.dtafil1s : ctx.dtafil2s; }

// The cause a read that came to nothing gives: the system's words after a
// read error, else what the file lacks.
std::string readcause(const tfile* f, std::string_view lack)
{
    return f && terror(f) ? std::string(std::strerror(tlasterror())) : std::string(lack);
}

// The header fields the engine keeps; field 2 is replaced by the
// profile's question count.
struct header {
    int16_t response = 1;
    int16_t skip01 = 0;  // field 3, skip[0][1]
    int16_t bigtotmtch = 0;
    int16_t bigtotnomtch = 0;
};

// The profile walk's counts; choicenum[j] for questions 1 to q.
struct procounts {
    uint16_t q = 0, demog = 0;
    std::array<int16_t, 100> choicenum{};
};

// The header pass: the summed header and, when only one data file's
// field 3 is above 0, that file's flag.
struct headsum {
    header sum;
    int16_t bigdemog1 = 0, bigdemog2 = 0;
};

// The block arithmetic: the length of one block and the body lines to
// merge, in 64 bits, as no profile can make them wrap there.
struct bodysize {
    int64_t bypass = 0;
    int64_t max = 0;
};

enum class readres { ok, empty, defective };

// The merge's private scratch file (empty when there is none): never
// temps.dta itself, so that a link there is never written through and two
// runs in one directory never share it.
textbuf<16> scratch;

// The profile's duplicate, made complete in a private file of its own
// before the merge, to become combined.pro just before the merge's output
// becomes combined.dta: the two always belong together, and a run that
// fails leaves both as they were. Empty when there is none.
textbuf<16> dupscratch;

// Runs writing the outputs of one directory, the current one, take turns,
// from the check of the outputs to their commit.
bool turnheld = false;

// Every scratch file still there goes, and the turn with them.
void dropscratch()
{
    for (textbuf<16>* s : {&scratch, &dupscratch}) {
        if (s->len > 0)
            tdiscard(s->view());
        s->set("");
    }
    if (turnheld)
        giveturn("");
    turnheld = false;
}

// A data file ran out in the middle of the merge: the lines merged so far
// are left in temps.dta as before, the scratch file replacing whatever
// that name held, unless it is a file this run reads. Before the merge
// only the profile's duplicate is there, and it goes.
void leavemerged()
{
    tcloseall();
    if (scratch.len > 0 && !twasread("temps.dta") && trename(scratch.view(), "temps.dta"))
        scratch.set("");
    dropscratch();
}

// The data file cannot be used any further, or a sum would not fit:
// the message behind the wait notice, a key, and the program ends through
// neither exit.
[[noreturn]] void defective(std::string_view msg)
{
    leavemerged();
    beep();
    cputs(msg);
    waitkey();
    tcloseall();
    endprog(0);
}

[[noreturn]] void cantfindprofile(int err)
{
    dosfailnote(std::string("Can't find ") + std::string(ctx.profils) + " in this directory", ctx.profils, err);
    tcloseall();
    dropscratch();
    clrscr();
    beep();
    gotoxy(5, 5);
    cputs("Can't find ");
    cputs(ctx.profils);
    cputs(" in this directory");
    gotoxy(5, 7);
    cputs("PRESS A KEY");
    waitkey();
    exitrule(ctx.skippge, ctx.dfds);
}

// A scratch file made by then holds the header only, the data file having
// gone between its two openings; it goes, as it never became output.
[[noreturn]] void cantfinddata(int x, int err)
{
    dosfailnote(x == 1 ? "Can't find first data file" : "Can't find second data file", dataname(x), err);
    tcloseall();
    dropscratch();
    beep();
    clrscr();
    gotoxy(5, 5);
    cputs(x == 1 ? "Can't find first data file. Press a key" : "Can't find second data file. Press a key");
    waitkey();
    tcloseall();
    exitrule(ctx.skippge, ctx.dfds);
}

// lack says what the profile lacks, unless a read failed.
[[noreturn]] void badprofile(std::string_view lack)
{
    failnote(std::string(ctx.profils) + " is not a valid profile file", fullhostpath(ctx.profils), readcause(f1, lack));
    tcloseall();
    dropscratch();
    beep();
    clrscr();
    gotoxy(5, 5);
    cputs(ctx.profils);
    cputs(" is not a valid profile file");
    gotoxy(5, 7);
    cputs("PRESS A KEY");
    waitkey();
    exitrule(ctx.skippge, ctx.dfds);
}

// The output (its DOS name) could not be created or fully written, or may
// not be replaced, for the reason err. Every scratch file goes, and both
// outputs stay as they were.
[[noreturn]] void writefail(std::string_view output, int err)
{
    tcloseall();
    dropscratch();
    writeerror(output, err);
    exitrule(ctx.skippge, ctx.dfds);
}

// The file at the output's name is the profile: nothing is replaced.
[[noreturn]] void profilefail(std::string_view output)
{
    tcloseall();
    dropscratch();
    writeerror(output, std::string_view("it is the profile this run reads, which an output never replaces"));
    exitrule(ctx.skippge, ctx.dfds);
}

// The reset exit whatever the page; the profile's duplicate goes, and an
// earlier combined.pro stays beside the combined.dta it belongs to.
[[noreturn]] void emptydata(int x)
{
    failnote("Cannot add an empty data file", fullhostpath(dataname(x)), readcause(x == 1 ? f1 : f2, ""));
    tcloseall();
    dropscratch();
    beep();
    textbackground(0);
    clrscr();
    gotoxy(10, 5);
    cputs("Cannot add an empty data file. Press a key");
    waitkey();
    endit();
}

// Reads and drops one line; false when there was none.
bool skipline(tfile* f)
{
    std::array<char, 1> none{};
    return tgets(f, none);
}

// The profile's first line: q and demog from its first ten characters,
// each ended by a comma.
void readfirst(procounts* pc)
{
    std::array<char, 101> fline{};
    if (!tgets(f1, std::span<char>(fline.data(), 100)))
        badprofile("it is empty");
    countsline counts = walkcounts(fline.data(), &pc->q, &pc->demog);
    // A count that would wrap in 16 bits gives a wrong number of body
    // lines, so it makes the profile invalid.
    if (counts.toolarge)
        badprofile("a count of its first line is too large");
    if (counts.commas < 2)
        badprofile("its first line does not start with two counts, each ended by a comma");
    if (pc->q > 99)
        badprofile("it has more than 99 questions");
}

// One question block: the choice count after the first comma of its first
// line (later commas are passed over), then the three lines after it and
// the choice lines, read and dropped.
int16_t readquestion()
{
    int c = tgetc(f1);
    if (c < 0)
        badprofile("it ends before its last question");
    questionline line = walkquestion(c, [] { return tgetc(f1); });
    if (!line.fits)
        badprofile("a question line has no usable choice count after a comma");
    int16_t choices = line.choices;
    std::array<char, 101> fline{};
    for (int k = 0; k < 3; ++k)
        if (!tgets(f1, std::span<char>(fline.data(), 100)))
            badprofile("it ends inside a question");
    for (int k = 1; k <= choices; ++k)
        if (!tgets(f1, std::span<char>(fline.data(), 50)))
            badprofile("it ends inside a question");
    return choices;
}

// Walked only as far as the last question block; closed again after.
procounts walkprofile(std::string_view profils)
{
    f1 = topen(profils);
    if (!f1)
        cantfindprofile(tlasterror());
    procounts pc;
    readfirst(&pc);
    for (unsigned j = 1; j <= pc.q; ++j)
        pc.choicenum[j] = readquestion();
    tclose(f1);
    return pc;
}

// The profile's duplicate, complete in dupscratch; none when the profile
// already is combined.pro, its own duplicate.
void copyprofile(std::string_view profils)
{
    if (tsamefile(profils, "combined.pro"))
        return;
    f1 = topen(profils);
    if (!f1)
        cantfindprofile(tlasterror());
    std::string dupname;
    f2 = tcreateunique(&dupname);
    if (!f2)
        writefail("combined.pro", tlasterror());
    dupscratch.set(dupname);
    for (int c = tgetc(f1); c >= 0; c = tgetc(f1))
        tputc(f2, static_cast<char>(c));
    if (terror(f1))
        cantfindprofile(tlasterror());
    bool ok = tsync(f2);
    ok = tclose(f2) && ok;
    tcloseall();
    if (!ok)
        writefail("combined.pro", tlasterror());
}

readres readheader(tfile* f, header* hd)
{
    headline h = walkheader([f] { return tgetc(f); }, {&hd->response, &hd->skip01, &hd->bigtotmtch, &hd->bigtotnomtch});
    if (h.fields == 0)
        return readres::empty;
    return h.fields >= 5 && h.bad == 0 ? readres::ok : readres::defective;
}

constexpr std::string_view sumtoolarge = "Sum too large for a data file";

// Where a sum went past 16 bits, for the message after the screen.
[[noreturn]] void toolarge(std::string_view where, int16_t a, int16_t b)
{
    failnote(sumtoolarge, fullhostpath(ctx.dtafil2s),
             std::string(where) + ": " + std::to_string(a) + " + " + std::to_string(b) + " is outside -32768..32767");
    defective(sumtoolarge);
}

void addheader(header* sum, const header& hd)
{
    struct field {
        int16_t* sum;
        int16_t add;
        const char* where;
    } fields[] = {{&sum->response, hd.response, "header field 1"},
                  {&sum->skip01, hd.skip01, "header field 3"},
                  {&sum->bigtotmtch, hd.bigtotmtch, "header field 4"},
                  {&sum->bigtotnomtch, hd.bigtotnomtch, "header field 5"}};
    for (const field& f : fields)
        if (!addfits(*f.sum, f.add, f.sum))
            toolarge(f.where, *f.sum, f.add);
}

// The first data file stays open while the second is examined.
headsum passheaders(std::string_view dtafil1s, std::string_view dtafil2s)
{
    headsum hs;
    for (int x = 1; x <= 2; ++x) {
        tfile*& fx = x == 1 ? f1 : f2;
        fx = topen(x == 1 ? dtafil1s : dtafil2s);
        if (!fx)
            cantfinddata(x, tlasterror());
        header hd;
        readres r = readheader(fx, &hd);
        if (r == readres::empty)
            emptydata(x);
        if (r == readres::defective) {
            failnote("Defective data file", fullhostpath(dataname(x)),
                     readcause(fx, "its first line is not a header of five numbers in -32768..32767"));
            defective("Defective data file");
        }
        if (x == 1 && hd.skip01 > 0)
            hs.bigdemog1 = 1;
        if (x == 2 && hd.skip01 > 0)
            hs.bigdemog2 = 1;
        if (hs.bigdemog1 == 1 && hs.bigdemog2 == 1)
            hs.bigdemog1 = hs.bigdemog2 = 0;
        if (x == 1)
            hs.sum = header{0, 0, 0, 0};
        addheader(&hs.sum, hd);
    }
    tcloseall();
    return hs;
}

// The scratch output, created with the summed header, q as field 2.
void writeheader(const header& sum, uint16_t q)
{
    std::string name;
    f3 = tcreateunique(&name);
    if (!f3)
        writefail("combined.dta", tlasterror());
    scratch.set(name);
    tprintf(f3, "%d%c%d%c%d%c%d%c%d%c", sum.response, g, q, g, sum.skip01, g, sum.bigtotmtch, g, sum.bigtotnomtch,
            '\n');
}

bodysize blockarith(const procounts& pc, int16_t skip01)
{
    int64_t n = pc.demog;
    if (pc.demog > 1 && skip01 > 0)
        n = int64_t{pc.demog} + 1;
    int64_t s = 0;
    for (unsigned j = 1; j <= pc.q; ++j)
        s += pc.choicenum[j];
    int64_t bypass = s + 1 + pc.q;
    return {bypass, bypass * n + pc.q};
}

enum class fieldend { buffer, comma, newline };

// One number text of a body line, from p on in the read buffer: the first
// ends at a comma, the second takes later commas as its own; either ends
// at the newline. Carriage returns are dropped.
inline fieldend scanfield(numscan& n, const char*& p, const char* end, bool first)
{
    for (;;) {
        p = numtake(n, p, end, '\n');
        if (p == end)
            return fieldend::buffer;
        char c = *p++;
        if (c == '\r') {
            // Dropped; the line feed it mostly comes with is met at once.
            if (p != end && *p == '\n') {
                ++p;
                return fieldend::newline;
            }
            continue;
        }
        if (c == '\n')
            return fieldend::newline;
        if (c == ',' && first)
            return fieldend::comma;
        numfeed(n, c);
    }
}

// A body line that can't be used: the message after the screen says how.
[[noreturn]] void defectiveline(tfile* fptr, bool any, bool second)
{
    std::string_view cause = !any      ? "it ends before the last body line the profile needs"
                             : !second ? "a body line has no comma"
                                       : "a body line holds a number outside -32768..32767";
    failnote("Defective data file", fullhostpath(dataname(fptr == f1 ? 1 : 2)), readcause(fptr, cause));
    defective("Defective data file");
}

// Reads one body line of fptr into its two numbers by the full rule. A
// line that cannot be read, has no comma or holds a number outside
// -32768..32767 makes the data file defective, which ends the program.
//
// The line is scanned straight in the read buffer, its two number texts
// converted as they are met: a refill may fall anywhere, inside a number
// or between a carriage return and its line feed, and the line may have
// any length.
void getnumstr(tfile* fptr, int16_t* n1, int16_t* n2)
{
    numscan temps1, temps2;
    bool second = false, any = false;
    for (;;) {
        std::span<const char> t = tpeek(fptr);
        if (t.empty())
            break;
        any = true;
        const char* p = t.data();
        const char* end = p + t.size();
        fieldend e = fieldend::buffer;
        if (!second) {
            e = scanfield(temps1, p, end, true);
            second = e == fieldend::comma;
        }
        if (second)
            e = scanfield(temps2, p, end, false);
        tskip(fptr, static_cast<std::size_t>(p - t.data()));
        if (e == fieldend::newline)
            break;
    }
    // No comma: the line is missing or has no second number.
    if (!second || !numfits(temps1, n1) || !numfits(temps2, n2))
        defectiveline(fptr, any, second);
}

// One input of the merge: its file, and the first output line it is read
// for (the lines before stand without it); during a run of lines, whether
// it is read and its place in its buffer.
struct mergein {
    tfile* f = nullptr;
    int64_t from = 1;
    bool reading = false;
    const char* p = nullptr;
};

// Up to this little text left in its buffer, an input is refilled before
// a run: a short move, then a read of nearly the whole buffer. The output
// is written out when it has less room than this.
constexpr std::size_t lowtext = 64 * plainmax;
constexpr std::size_t lowroom = 64 * summax;

inline bool fits16(int32_t s) { return static_cast<uint32_t>(s + 32768) <= 0xFFFFu; }

// Exactly two of the inputs are read in this run: which.
bool activepair(std::span<mergein> ins, mergein** a, mergein** b)
{
    int count = 0;
    for (mergein& in : ins) {
        if (!in.reading)
            continue;
        (count == 0 ? *a : *b) = &in;
        ++count;
    }
    return count == 2;
}

// At most n lines of two inputs, as long as both give plain lines: their
// sums, which need no check (two plain numbers add up to at most 19998).
// How many were done; *p1, *p2 and *out moved on past them.
int64_t plainrun2(const char** p1, const char** p2, int64_t n, char** out)
{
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
        *q++ = g;
        q = tnewline(numtextu(q, static_cast<unsigned>(w >> 32)));
    }
    *p1 = a;
    *p2 = b;
    *out = q;
    return k;
}

// Lines first to last of the sums of the inputs: each line the sum of the
// lines the inputs read for it give, added left to right, every partial
// sum within 16 bits, as when the inputs are combined two at a time. The
// inputs stand side by side, each read once through its own buffer, and
// the lines go in runs, as many at once as every buffer surely holds, a
// plain line taken whole. Any other line, and a line near an input's end,
// goes by the full rule, after which the run ends.
void mergelines(std::span<mergein> ins, tfile* out, int64_t first, int64_t last)
{
    for (int64_t j = first; j <= last;) {
        // A run ends where another input starts to be read.
        int64_t stop = last + 1;
        for (const mergein& in : ins)
            if (in.from > j && in.from < stop)
                stop = in.from;
        if (tspace(out) < lowroom && !tflushfor(out, lowroom))
            writefail("combined.dta", tlasterror());
        char* q = troom(out, summax);
        if (!q)
            writefail("combined.dta", tlasterror());
        int64_t n = std::min<int64_t>(stop - j, static_cast<int64_t>(tspace(out) / summax));
        for (mergein& in : ins) {
            if (in.from > j)
                continue;
            std::span<const char> t = tpeek(in.f);
            if (t.size() < lowtext) {
                trefill(in.f);
                t = tpeek(in.f);
            }
            in.reading = true;
            in.p = tat(in.f);
            n = std::min<int64_t>(n, static_cast<int64_t>(t.size() / plainmax));
        }
        // Two inputs, as the program has, take their run of plain lines
        // apart, their places kept where no write to the output can touch
        // them.
        bool runover = false;
        if (mergein* a = nullptr, *b = nullptr; n > 0 && activepair(ins, &a, &b)) {
            int64_t done = plainrun2(&a->p, &b->p, n, &q);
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
                    // What is merged so far stays, should the line fail.
                    tfilled(out, q);
                    tskipto(in.f, in.p);
                    int16_t n1, n2;
                    getnumstr(in.f, &n1, &n2);
                    in.p = tat(in.f);
                    v1 = n1;
                    v2 = n2;
                    moved = true;
                }
                for (int k = 0; k < 2; ++k) {
                    int32_t& sum = k == 0 ? s1 : s2;
                    int32_t add = k == 0 ? v1 : v2;
                    if (!fits16(sum + add)) {
                        tfilled(out, q);
                        toolarge("body line " + std::to_string(j) + (k == 0 ? ", first number" : ", second number"),
                                 static_cast<int16_t>(sum), static_cast<int16_t>(add));
                    }
                    sum += add;
                }
            }
            q = numtext(q, static_cast<int16_t>(s1));
            *q++ = g;
            q = tnewline(numtext(q, static_cast<int16_t>(s2)));
            ++j;
            // A buffer the full rule read on may hold less than the run
            // counted on.
            if (moved)
                break;
        }
        tfilled(out, q);
        for (mergein& in : ins) {
            if (in.reading)
                tskipto(in.f, in.p);
            in.reading = false;
        }
    }
}

// Both data files again, their headers passed over, and max lines of sums
// into the scratch output. With one flag set, the other file is not read
// for the first block: that file's numbers stand alone there.
void merge(std::string_view dtafil1s, std::string_view dtafil2s, bodysize body, const headsum& hs)
{
    f1 = topen(dtafil1s);
    if (!f1)
        cantfinddata(1, tlasterror());
    f2 = topen(dtafil2s);
    if (!f2)
        cantfinddata(2, tlasterror());
    skipline(f1);
    skipline(f2);
    std::array<mergein, 2> ins{};
    ins[0].f = f1;
    ins[0].from = hs.bigdemog2 == 1 ? body.bypass + 1 : 1;
    ins[1].f = f2;
    ins[1].from = hs.bigdemog1 == 1 ? body.bypass + 1 : 1;
    mergelines(ins, f3, 1, body.max);
}

// The entry of the current directory an output of the DOS name takes.
std::string outputentry(std::string_view dosname)
{
    std::string path = toutputpath(dosname);
    return path.substr(path.find_last_of('/') + 1);
}

// combined.pro and combined.dta are put in place as one commit: both the
// old files or both the complete new ones, whatever stops the run.
void replaceoutputs()
{
    bool ok = tsync(f3);
    ok = tclose(f3) && ok;
    tcloseall();
    if (!ok)
        writefail("combined.dta", tlasterror());
    std::array<pairpart, 2> parts;
    std::size_t n = 0;
    if (dupscratch.len > 0)
        parts[n++] = {std::string(dupscratch.view()), outputentry("combined.pro")};
    parts[n++] = {std::string(scratch.view()), outputentry("combined.dta")};
    // Asked again under the turn, just before the first rename, as a name
    // may have changed during the merge.
    std::string_view held;
    bool isprofile = false;
    int err = 0;
    auto check = [&] {
        held = "combined.dta";
        if (tkeepsname("combined.dta"))
            return err = tlasterror(), false;
        if (tsamefile(ctx.profils, "combined.dta"))
            return isprofile = true, false;
        held = "combined.pro";
        if (dupscratch.len > 0 && tkeepsname("combined.pro"))
            return err = tlasterror(), false;
        return true;
    };
    std::size_t at = 0;
    putres r = putpair("", std::span(parts.data(), n), check, &at);
    if (r == putres::refused && isprofile)
        profilefail("combined.dta");
    if (r == putres::refused)
        writefail(held, err);
    if (r == putres::failed)
        writefail(n == 2 && at == 0 ? "combined.pro" : "combined.dta", errno);
    dupscratch.set("");
    scratch.set("");
    if (n == 2)
        tdropvariants("combined.pro");
    tdropvariants("combined.dta");
    // As when the scratch file itself was temps.dta, none is left behind
    // by a complete run (but an input of that name is kept).
    tremove("temps.dta");
    dropscratch();
}

// An output name held by a read-only file, protected by its owner, or by
// anything but a file, or combined.dta held by the profile, is refused
// before any work. combined.pro does not count when it is the profile, as
// it is then not written.
void checkoutputs(std::string_view profils)
{
    if (tkeepsname("combined.dta"))
        writefail("combined.dta", tlasterror());
    // A profile at combined.dta (by a link or a second name) would be lost
    // to the summed data; a data file there is combined into on purpose.
    if (tsamefile(profils, "combined.dta"))
        profilefail("combined.dta");
    if (tkeepsname("combined.pro") && !tsamefile(profils, "combined.pro"))
        writefail("combined.pro", tlasterror());
}

void waitnotice()
{
    clrscr();
    gotoxy(20, 5);
    cputs("Please wait - creating files");
}

// Another run is writing this directory's outputs: said under the wait
// notice until this run's turn comes (Ctrl-C still ends it).
void turnwait(std::string_view, bool waiting)
{
    constexpr std::string_view note = "Waiting for another combine in this directory";
    gotoxy(20, 7);
    cputs(waiting ? std::string(note) : std::string(note.size(), ' '));
}

}  // namespace

void combine(std::string_view profils, std::string_view dtafil1s, std::string_view dtafil2s, int16_t skippge,
             std::string_view dfds)
{
    ctx = {profils, dtafil1s, dtafil2s, skippge, dfds};
    scratch.set("");
    dupscratch.set("");
    // The inputs that count from here on are the three files of this run.
    tforgetreads();
    waitnotice();
    setturnnotice(turnwait);
    turnheld = taketurn("");
    checkoutputs(profils);
    procounts pc = walkprofile(profils);
    copyprofile(profils);
    headsum hs = passheaders(dtafil1s, dtafil2s);
    writeheader(hs.sum, pc.q);
    merge(dtafil1s, dtafil2s, blockarith(pc, hs.sum.skip01), hs);
    replaceoutputs();
}
