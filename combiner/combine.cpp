#include "combiner/combine.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "combiner/combexit.h"
#include "combiner/engine.h"
#include "dos/files/drives.h"
#include "dos/files/pairput.h"
#include "dos/files/textfile.h"
#include "dos/processes/failnote.h"
#include "dos/processes/process.h"
#include "dos/screen/console.h"
#include "dos/shared/textbuf.h"
#include "dos/terminal/keyboard.h"

namespace {

// The open text streams: f1 the profile, then the first data file; f2 the
// second data file; f3 the scratch output; fdup combined.pro's scratch,
// kept open from the profile's walk to the commit, which syncs it.
tfile* f1 = nullptr;
tfile* f2 = nullptr;
tfile* f3 = nullptr;
tfile* fdup = nullptr;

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
std::string readcause(int err, std::string_view lack)
{
    return err ? std::string(std::strerror(err)) : std::string(lack);
}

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
// from before the first scratch file to the commit.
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

// The profile's duplicate made by then goes, as it never became output.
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
[[noreturn]] void badprofile(std::string_view lack, int err)
{
    failnote(std::string(ctx.profils) + " is not a valid profile file", fullhostpath(ctx.profils),
             readcause(err, lack));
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
[[noreturn]] void emptydata(int x, int err)
{
    failnote("Cannot add an empty data file", fullhostpath(dataname(x)), readcause(err, ""));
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

constexpr std::string_view sumtoolarge = "Sum too large for a data file";

// Where a sum went past 16 bits, for the message after the screen.
[[noreturn]] void toolarge(std::string_view where, int64_t a, int64_t b)
{
    failnote(sumtoolarge, fullhostpath(ctx.dtafil2s),
             std::string(where) + ": " + std::to_string(a) + " + " + std::to_string(b) + " is outside -32768..32767");
    defective(sumtoolarge);
}

// A data file that can't be used: the message after the screen says how.
[[noreturn]] void defectivedata(int x, int err, std::string_view lack)
{
    failnote("Defective data file", fullhostpath(dataname(x)), readcause(err, lack));
    defective("Defective data file");
}

// What the profile lacks, by the walk's fault.
std::string_view profilelack(fault what)
{
    switch (what) {
        case fault::proempty:
            return "it is empty";
        case fault::countrange:
            return "a count of its first line is too large";
        case fault::nocounts:
            return "its first line does not start with two counts, each ended by a comma";
        case fault::manyquestions:
            return "it has more than 99 questions";
        case fault::endsbefore:
            return "it ends before its last question";
        case fault::nochoices:
        case fault::choicerange:
            return "a question line has no usable choice count after a comma";
        default:
            return "it ends inside a question";
    }
}

// The engine's face on the screens: the DOS names typed, the failure
// screens, and the outputs under their fixed names in the current
// directory. Every failure ends the program.

class screenface {
public:
    textin* openprofile()
    {
        f1 = opened(topen(ctx.profils));
        profile = idof(f1);
        return f1;
    }
    textin* opendata(std::size_t k, failure* why)
    {
        tfile*& f = k == 0 ? f1 : f2;
        f = topen(k == 0 ? ctx.dtafil1s : ctx.dtafil2s);
        why->err = tlasterror();
        if (f)
            treadahead(f);
        return f;
    }
    void closeprofile()
    {
        tclose(f1);
        f1 = nullptr;
    }
    void closeinputs()
    {
        for (tfile** f : {&f1, &f2}) {
            if (*f)
                tclose(*f);
            *f = nullptr;
        }
    }

    // None when the profile already is combined.pro, its own duplicate. A
    // scratch file that can't be made is reported once the profile is
    // known to be one.
    bool duplicate(tfile** dup)
    {
        duperr = 0;
        *dup = nullptr;
        if (isprofile("combined.pro"))
            return true;
        std::string name;
        fdup = tcreateunique(&name);
        if (!fdup) {
            duperr = tlasterror();
            return true;
        }
        dupscratch.set(name);
        treplaces(fdup, toutputpath("combined.pro"));
        *dup = fdup;
        return true;
    }
    // A write that failed is said at once; the sync waits for the commit,
    // going on meanwhile.
    bool duplicated()
    {
        if (duperr)
            writefail("combined.pro", duperr);
        if (fdup && terror(fdup))
            writefail("combined.pro", tlasterror());
        return true;
    }

    // The outputs are judged once the inputs are known to be there and
    // sound as far as their headers, before anything becomes output.
    bool output(tfile** out)
    {
        checkoutputs();
        std::string name;
        f3 = tcreateunique(&name);
        if (!f3)
            writefail("combined.dta", tlasterror());
        scratch.set(name);
        treplaces(f3, toutputpath("combined.dta"));
        *out = f3;
        return true;
    }
    bool putinplace()
    {
        replaceoutputs();
        return true;
    }

    void failed(const failure& f)
    {
        int x = static_cast<int>(f.input) + 1;
        switch (f.what) {
            case fault::proopen:
            case fault::proread:
                cantfindprofile(f.err);
            case fault::dataopen:
            case fault::twice:
                cantfinddata(x, f.err);
            case fault::dataempty:
                emptydata(x, f.err);
            case fault::fields:
            case fault::fieldrange:
                defectivedata(x, f.err, "its first line is not a header of five numbers in -32768..32767");
            case fault::headersum:
                toolarge("header field " + std::to_string(f.field), f.a, f.b);
            case fault::bodyshort:
            case fault::stepshort:
                defectivedata(x, f.err, "it ends before the last body line the profile needs");
            case fault::nocomma:
                defectivedata(x, f.err, "a body line has no comma");
            case fault::bodyrange:
                defectivedata(x, f.err, "a body line holds a number outside -32768..32767");
            case fault::bodysum:
                toolarge("body line " + std::to_string(f.j) + (f.field == 1 ? ", first number" : ", second number"),
                         f.a, f.b);
            case fault::write:
                writefail("combined.dta", f.err);
            default:
                badprofile(profilelack(f.what), f.err);
        }
    }
    void progress(int64_t, int64_t) {}

private:
    static tfile* opened(tfile* f)
    {
        if (!f)
            errno = tlasterror();
        return f;
    }
    void checkoutputs();
    void replaceoutputs();
    bool isprofile(std::string_view dosname) const { return holds(hostpath(dosname), profile); }
    int duperr = 0;
    inputid profile;
};

// The entry of the current directory an output of the DOS name takes.
std::string outputentry(std::string_view dosname)
{
    std::string path = toutputpath(dosname);
    return path.substr(path.find_last_of('/') + 1);
}

// combined.pro and combined.dta are put in place as one commit: both the
// old files or both the complete new ones, whatever stops the run.
void screenface::replaceoutputs()
{
    if (fdup) {
        bool ok = tsync(fdup);
        ok = tclose(fdup) && ok;
        fdup = nullptr;
        if (!ok)
            writefail("combined.pro", tlasterror());
    }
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
    bool profileheld = false;
    int err = 0;
    auto check = [&] {
        held = "combined.dta";
        if (tkeepsname("combined.dta"))
            return err = tlasterror(), false;
        if (isprofile("combined.dta"))
            return profileheld = true, false;
        held = "combined.pro";
        if (dupscratch.len > 0 && tkeepsname("combined.pro"))
            return err = tlasterror(), false;
        return true;
    };
    std::size_t at = 0;
    putres r = putpair("", std::span(parts.data(), n), check, &at);
    if (r == putres::refused && profileheld)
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
// before the merge. combined.pro does not count when it is the profile, as
// it is then not written.
void screenface::checkoutputs()
{
    if (tkeepsname("combined.dta"))
        writefail("combined.dta", tlasterror());
    // A profile at combined.dta (by a link or a second name) would be lost
    // to the summed data; a data file there is combined into on purpose.
    if (isprofile("combined.dta"))
        profilefail("combined.dta");
    if (tkeepsname("combined.pro") && !isprofile("combined.pro"))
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
    f1 = f2 = f3 = fdup = nullptr;
    scratch.set("");
    dupscratch.set("");
    // The inputs that count from here on are the three files of this run.
    tforgetreads();
    waitnotice();
    setturnnotice(turnwait);
    turnheld = taketurn("");
    screenface face;
    combineface table = faceof(&face);
    combinefiles(table, 2, nullptr);
}
