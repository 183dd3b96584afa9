// Both built programs at every dialog they wait at: an ending signal, a
// pipe of keys that closes and the pty's hang-up each end the run at once,
// give the terminal back and leave no file other than the run had made.
#include "combiner/tests/combfiles.h"
#include "installer/tests/instfiles.h"
#include "testkit/faultkit.h"
#include "testkit/testdir.h"

namespace {

namespace fs = std::filesystem;
using faultkit::proc;
using testkit::mtimeof;
using testkit::readfile;
using testkit::writefile;

const std::string vxtladdbin = VXTLADD_PATH;
const std::string installbin = INSTALL_PATH;

// What the working directory holds at the start: the combiner's files
// (with voxtal.def handing on to the main program, for handoff), or the
// package, whole, without its README, or with a DEMO.DTA every read of
// which fails.
enum class start { combfiles, handoff, whole, noreadme, demounreadable };

// A dialog of one program, the keys that reach it from the first screen,
// the text it shows while it waits, and what the run has written by then:
// files in the working directory, and the package files in C:\VXTL (-1:
// drive C as it was, empty).
struct dialog {
    const std::string* bin;
    const char* name;
    start from;
    std::string keys;
    std::string text;
    std::vector<std::string> made;
    int copied;
};

const std::vector<dialog> dialogs = {
    {&vxtladdbin, "drive", start::combfiles, "", "Press ENTER for current Drive/Directory", {}, -1},
    {&vxtladdbin, "profile", start::combfiles, "\r", "(or press ENTER alone to exit)", {}, -1},
    {&vxtladdbin,
     "rejected profile",
     start::combfiles,
     "\rp.txt\r",
     "Incorrect extension. Press a key to try again",
     {},
     -1},
    {&vxtladdbin, "first data", start::combfiles, "\rp\r", "FIRST DATA", {}, -1},
    {&vxtladdbin, "second data", start::combfiles, "\rp\ra\r", "SECOND DATA", {}, -1},
    {&vxtladdbin, "same names", start::combfiles, "\rp\ra\ra\r", "Both data files can not have the same name", {}, -1},
    {&vxtladdbin, "confirmation", start::combfiles, "\rp\ra\rb\r", "Is this correct? (Y/N)", {}, -1},
    {&vxtladdbin, "missing profile", start::combfiles, "\rq\ra\rb\ry", "Can't find Q.PRO in this directory", {}, -1},
    {&vxtladdbin,
     "missing data",
     start::combfiles,
     "\rp\ra\rn.dta\ry",
     "Can't find second data file. Press a key",
     {},
     -1},
    {&vxtladdbin, "empty data", start::combfiles, "\rp\ra\re\ry", "Cannot add an empty data file. Press a key", {}, -1},
    {&vxtladdbin, "defective data", start::combfiles, "\rp\ra\rs\ry", "Defective data file", {"temps.dta"}, -1},
    {&vxtladdbin, "result", start::combfiles, "\rp\ra\rb\ry", "PRESS ANY KEY", {"combined.pro", "combined.dta"}, -1},
    {&vxtladdbin,
     "failed hand-off",
     start::handoff,
     "p\ra\rb\ry ",
     "Cannot find file VOXTAL.EXE",
     {"combined.pro", "combined.dta"},
     -1},
    {&installbin, "drive", start::whole, "", "(target drive):", {}, -1},
    {&installbin, "path", start::whole, "\r", "(target path):", {}, -1},
    {&installbin, "confirmation", start::whole, "\r\r", "Is this correct? (", {}, -1},
    {&installbin, "source failure", start::noreadme, "\r\ry", "Can't open source file", {}, 7},
    {&installbin, "destination failure", start::whole, "e\r\ry", "Can't open destination file", {}, -1},
    {&installbin, "copy failure", start::demounreadable, "\r\ry", "Error in copying file", {}, 5},
    {&installbin, "final screen", start::whole, "\r\ry", "Press a key to Exit", {}, 9},
};

// The first screen, awaited before any key: keys typed before the program
// has set raw mode would be translated by the line discipline.
std::string firstscreen(const dialog& d)
{
    if (d.bin == &installbin)
        return "(target drive):";
    return d.from == start::handoff ? "(or press ENTER alone to exit)" : "Press ENTER for current Drive/Directory";
}

// A fresh tree per case: drive C in c, the working directory in work.
class Dialogs : public InTempDir {
protected:
    fs::path drivec, work;

    void lay(const dialog& d)
    {
        SetUp();
        drivec = adddrive('C');
        work = dir / "work";
        fs::create_directories(work);
        if (d.bin == &vxtladdbin) {
            writefile(work / "P.PRO", profile(1, 1, {2}));
            writefile(work / "A.DTA", data("1,1,0,3,4", 5, 10, 20));
            writefile(work / "B.DTA", data("2,1,0,5,6", 5, 30, 40));
            writefile(work / "E.DTA", "");
            writefile(work / "S.DTA", data("2,1,0,5,6", 2, 30, 40));
            if (d.from == start::handoff)
                writefile(work / "voxtal.def", "\"current\",0,11");
            return;
        }
        packagefiles(work);
        if (d.from == start::noreadme)
            fs::remove(work / "README");
        if (d.from == start::demounreadable) {
            fs::remove(work / "DEMO.DTA");
            // Opens, but every read fails: the process's memory at address 0.
            fs::create_symlink("/proc/self/mem", work / "DEMO.DTA");
        }
    }

    std::unique_ptr<proc> startat(const dialog& d, bool pty) const
    {
        std::vector<std::string> env;
        if (d.bin == &installbin)
            env = {"VOXTAL_DRIVE_C=" + drivec.string(), "SHELL=/bin/true"};
        return std::make_unique<proc>(*d.bin, work.string(), env, pty);
    }

    // The built program on a pty, brought to the dialog: false if it never
    // showed.
    static bool reach(proc& p, const dialog& d)
    {
        if (!p.waitfor(firstscreen(d)))
            return false;
        if (d.keys.empty())
            return p.waitfor(d.text);
        p.out.clear();
        p.type(d.keys);
        return p.waitfor(d.text);
    }

    // The first n package files are in C:\VXTL, byte for byte and with
    // their times, and nothing else is; n < 0: C is as it was, empty.
    void expectcopied(int n) const
    {
        if (n < 0) {
            EXPECT_TRUE(fs::is_empty(drivec));
            return;
        }
        fs::path vxtl = drivec / "VXTL";
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(vxtl))
            ++count;
        EXPECT_EQ(count, static_cast<std::size_t>(n)) << "files in the target";
        for (int k = 0; k < n; ++k) {
            const char* f = filenms[static_cast<std::size_t>(k)];
            EXPECT_EQ(readfile(vxtl / f), readfile(work / f)) << f;
            timespec a = mtimeof(vxtl / f), b = mtimeof(work / f);
            EXPECT_TRUE(a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec) << f;
        }
    }

    static std::map<std::string, std::string> without(std::map<std::string, std::string> m,
                                                      const std::vector<std::string>& names)
    {
        for (const auto& n : names)
            m.erase(n);
        return m;
    }
};

TEST_F(Dialogs, SignalsAtEachDialogEndTheRunAndRestoreTheTerminal)
{
    for (const auto& d : dialogs)
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(*d.bin + ", " + d.name + ", signal " + std::to_string(sig));
            lay(d);
            auto p = startat(d, true);
            ASSERT_TRUE(reach(*p, d)) << p->out;
            auto before = faultkit::snapshot(dir);
            faultkit::expectsignalend(*p, sig);
            EXPECT_EQ(faultkit::snapshot(dir), before);
        }
    faultkit::injected(dialogs.size() * 3);
}

// The end of input at each dialog: a pipe that closes, and the hang-up of
// the pty. The program ends at once with status 0, spends next to no CPU
// (no busy loop) and writes nothing more, the settings file included.
TEST_F(Dialogs, EndOfInputAtEachDialogEndsTheRunAtOnce)
{
    for (const auto& d : dialogs) {
        SCOPED_TRACE(*d.bin + ", " + d.name);
        lay(d);
        auto start = faultkit::snapshot(work);
        {
            auto p = startat(d, false);
            p->type(d.keys);
            p->closekeys();
            ASSERT_TRUE(p->waitend()) << "pipe: still running after its input ended";
            EXPECT_TRUE(WIFEXITED(p->status) && WEXITSTATUS(p->status) == 0) << p->status;
            EXPECT_LT(faultkit::cpusecs(p->ru), 0.2);
            EXPECT_EQ(without(faultkit::snapshot(work), d.made), without(start, d.made));
            for (const auto& m : d.made)
                EXPECT_TRUE(fs::exists(work / m)) << m;
            expectcopied(d.copied);
        }

        lay(d);
        auto p = startat(d, true);
        ASSERT_TRUE(reach(*p, d)) << p->out;
        auto before = faultkit::snapshot(dir);
        p->hangup();
        ASSERT_TRUE(p->waitend()) << "pty: still running after the hang-up";
        EXPECT_TRUE(WIFEXITED(p->status) && WEXITSTATUS(p->status) == 0) << p->status;
        EXPECT_LT(faultkit::cpusecs(p->ru), 0.2);
        EXPECT_EQ(faultkit::snapshot(dir), before);
    }
    faultkit::injected(dialogs.size() * 2);
}

}  // namespace
