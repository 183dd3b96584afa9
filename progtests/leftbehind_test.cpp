// What each way a run of either program stops leaves in its directories,
// on the screens and on the command line: a table of failures per program,
// each run by the built program on files of its own, and every directory
// it works in afterwards (each name, its size and permission bits) against
// what the run may leave there. No run leaves a scratch file.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "installer/tests/instfiles.h"
#include "testkit/files.h"
#include "testkit/runprog.h"

namespace {

namespace fs = std::filesystem;
using testkit::writefile;

const std::string vxtladdbin = VXTLADD_PATH;
const std::string installbin = INSTALL_PATH;
const std::string voxinstbin = VOXINST_PATH;

// Every entry below a directory, links not followed: its kind, its
// permission bits and a file's size, or where a link leads.
using listing = std::map<std::string, std::string>;

// The message of a failure screen a case stops at, as its line on
// standard error begins: the case's name without its cause in brackets.
std::string screenmessage(const std::string& stop) { return stop.substr(0, stop.find(" (")); }

std::string octal(unsigned mode)
{
    std::string s;
    for (int shift = 9; shift >= 0; shift -= 3)
        s += static_cast<char>('0' + ((mode >> shift) & 7));
    return s;
}

std::string fileentry(std::size_t size, unsigned mode) { return "file " + std::to_string(size) + " " + octal(mode); }

// Empty when there is no such directory.
listing listdir(const fs::path& dir)
{
    listing m;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
        struct stat st {};
        lstat(e.path().c_str(), &st);
        std::string name = fs::relative(e.path(), dir).string();
        if (S_ISLNK(st.st_mode))
            m[name] = "link " + fs::read_symlink(e.path()).string();
        else if (S_ISREG(st.st_mode))
            m[name] = fileentry(static_cast<std::size_t>(st.st_size), st.st_mode & 07777);
        else
            m[name] = std::string(S_ISDIR(st.st_mode) ? "dir " : "other ") + octal(st.st_mode & 07777);
    }
    return m;
}

struct ran {
    int status = -1;  // the exit status, or 128 and the signal
    std::string err;
};

ran runin(const fs::path& dir, const std::string& bin, const std::vector<std::string>& args, const std::string& keys,
          const std::vector<std::string>& env, long fsize = -1)
{
    testkit::runsetup run;
    run.bin = bin;
    run.args = args;
    run.dir = dir.string();
    run.keys = keys;
    run.env = env;
    run.fsize = fsize;
    run.ignorexfsz = fsize >= 0;  // writes past the limit fail, as on a full disk
    testkit::runresult r = testkit::runprog(run);
    return {WIFEXITED(r.status) ? WEXITSTATUS(r.status) : 128 + WTERMSIG(r.status), r.err};
}

class LeftBehind : public ::testing::Test {
protected:
    fs::path tmp;

    void SetUp() override
    {
        tmp = testkit::maketempdir("voxleft");
        ASSERT_FALSE(tmp.empty());
    }
    void TearDown() override { testkit::removetree(tmp); }

    // A directory of its own for one case.
    fs::path casedir(const std::string& name) const
    {
        fs::path d = tmp / name;
        fs::create_directories(d);
        return d;
    }
};

// --- The combiner -------------------------------------------------------------

// One question of two choices, block base 1: 5 body lines per file.
const std::string pro = "1,1,Survey\r\nQ,2\r\n1\r\n2\r\n3\r\nyes\r\nno\r\n";
const std::string body5 = "1,2\r\n3,4\r\n5,6\r\n7,8\r\n9,10\r\n";
// A and B combined, and what a merge that stops after line 1 leaves.
const std::string combined = "2,1,0,6,8\r\n2,4\r\n6,8\r\n10,12\r\n14,16\r\n18,20\r\n";
const std::string mergedsofar = "2,1,0,6,8\r\n2,4\r\n";

// Records of voxtal.def: the one found at the start (page 0 or 1), the
// reset record and the hand-off's.
std::string startrecord(int page) { return "\"here\",0," + std::to_string(page); }
const std::string resetrecord = "\"\",0,0", handoffrecord = "\"current\",0,11";

// The combiner's directory: every input a case types, an earlier pair,
// temps.dta, the settings file and the main program to hand on to.
void combinerfiles(const fs::path& d, int page)
{
    writefile(d / "P.PRO", pro);
    writefile(d / "BAD.PRO", "no counts here\r\n");
    writefile(d / "A.DTA", "1,1,0,3,4\r\n" + body5);
    writefile(d / "B.DTA", "1,1,0,3,4\r\n" + body5);
    writefile(d / "E.DTA", "");
    writefile(d / "H.DTA", "1,1,0\r\n" + body5);                                      // a header of three fields
    writefile(d / "W.DTA", "1,1,40000,3,4\r\n" + body5);                              // a header number outside 16 bits
    writefile(d / "X.DTA", "32767,1,0,3,4\r\n" + body5);                              // a header sum too large
    writefile(d / "C.DTA", "1,1,0,3,4\r\n1,2\r\n34\r\n5,6\r\n7,8\r\n");               // line 2 without a comma
    writefile(d / "T.DTA", "1,1,0,3,4\r\n1,2\r\n");                                   // 1 of 5 body lines
    writefile(d / "S.DTA", "1,1,0,3,4\r\n1,2\r\n32767,4\r\n5,6\r\n7,8\r\n9,10\r\n");  // line 2's sum too large
    writefile(d / "combined.pro", "old pro\r\n");
    writefile(d / "combined.dta", "old dta\r\n");
    writefile(d / "temps.dta", "old temps\r\n");
    writefile(d / "voxtal.def", startrecord(page));
    writefile(d / "voxtal.exe", "#!/bin/sh\nexit 0\n");
    fs::permissions(d / "combined.pro", fs::perms(0640));
    fs::permissions(d / "combined.dta", fs::perms(0604));
    fs::permissions(d / "temps.dta", fs::perms(0600));
    fs::permissions(d / "voxtal.def", fs::perms(0644));
    fs::permissions(d / "voxtal.exe", fs::perms(0700));
}

enum class pairleft { old, fresh };
enum class tempsleft { old, gone, mergedsofar };
enum class defleft { old, exitrule, reset };

// What a case changes in the directory before its run.
using change = void (*)(const fs::path& dir);
void readonlydta(const fs::path& d) { fs::permissions(d / "combined.dta", fs::perms(0444)); }
void readonlypro(const fs::path& d) { fs::permissions(d / "combined.pro", fs::perms(0444)); }
void dirdta(const fs::path& d)
{
    fs::remove(d / "combined.dta");
    fs::create_directory(d / "combined.dta");
}
void profileatdta(const fs::path& d)
{
    fs::remove(d / "combined.dta");
    fs::create_hard_link(d / "P.PRO", d / "combined.dta");
}
void noprogram(const fs::path& d) { fs::remove(d / "voxtal.exe"); }

const std::string resultscreen = "the result screen";

struct combcase {
    std::string stop;  // where the run stops: its screen's message, then why
    std::string pro, d1, d2;
    change first;  // or nullptr
    long fsize;    // a file size limit, or -1
    pairleft pair;
    tempsleft temps;
    defleft def;
    int page = -1;  // the only page of voxtal.def the case is for; -1 for both
};

// The rows of the README's table of what a run leaves behind.
std::vector<combcase> combcases()
{
    using p = pairleft;
    using t = tempsleft;
    using v = defleft;
    const long dupfits = static_cast<long>(pro.size()) + 3;  // the duplicate fits, the sums do not
    return {
        {resultscreen, "P", "A", "B", nullptr, -1, p::fresh, t::gone, v::exitrule},
        {"Cannot find file VOXTAL.EXE (after the result screen)", "P", "A", "B", noprogram, -1, p::fresh, t::gone,
         v::reset, 1},
        {"Error in writing file to drive (a read-only combined.dta)", "P", "A", "B", readonlydta, -1, p::old, t::old,
         v::exitrule},
        {"Error in writing file to drive (a read-only combined.pro)", "P", "A", "B", readonlypro, -1, p::old, t::old,
         v::exitrule},
        {"Error in writing file to drive (a directory at combined.dta)", "P", "A", "B", dirdta, -1, p::old, t::old,
         v::exitrule},
        {"Error in writing file to drive (the profile at combined.dta)", "P", "A", "B", profileatdta, -1, p::old,
         t::old, v::exitrule},
        {"Error in writing file to drive (combined.pro's write fails)", "P", "A", "B", nullptr, 20, p::old, t::old,
         v::exitrule},
        {"Error in writing file to drive (combined.dta's write fails)", "P", "A", "B", nullptr, dupfits, p::old, t::old,
         v::exitrule},
        {"Can't find NOPE.PRO in this directory", "NOPE", "A", "B", nullptr, -1, p::old, t::old, v::exitrule},
        {"BAD.PRO is not a valid profile file", "BAD", "A", "B", nullptr, -1, p::old, t::old, v::exitrule},
        {"Can't find first data file", "P", "NONE", "B", nullptr, -1, p::old, t::old, v::exitrule},
        {"Can't find second data file", "P", "A", "NONE", nullptr, -1, p::old, t::old, v::exitrule},
        {"Cannot add an empty data file", "P", "A", "E", nullptr, -1, p::old, t::old, v::reset},
        {"Defective data file (a header of three fields)", "P", "A", "H", nullptr, -1, p::old, t::old, v::old},
        {"Defective data file (a header number outside 16 bits)", "P", "W", "B", nullptr, -1, p::old, t::old, v::old},
        {"Sum too large for a data file (a header's)", "P", "A", "X", nullptr, -1, p::old, t::old, v::old},
        {"Defective data file (a body line without a comma)", "P", "A", "C", nullptr, -1, p::old, t::mergedsofar,
         v::old},
        {"Defective data file (too few body lines)", "P", "A", "T", nullptr, -1, p::old, t::mergedsofar, v::old},
        {"Sum too large for a data file (a body line's)", "P", "A", "S", nullptr, -1, p::old, t::mergedsofar, v::old},
    };
}

std::vector<std::string> combenv() { return {"LC_ALL=C.UTF-8", "TERM=xterm-256color"}; }

TEST_F(LeftBehind, EachWayTheCombinersScreensStop)
{
    int n = 0;
    for (int page : {0, 1}) {
        for (const auto& c : combcases()) {
            if (c.page >= 0 && c.page != page)
                continue;
            SCOPED_TRACE(c.stop + ", page " + std::to_string(page));
            fs::path d = casedir("screens" + std::to_string(++n));
            combinerfiles(d, page);
            if (c.first)
                c.first(d);
            listing want = listdir(d);
            if (c.pair == pairleft::fresh) {
                want["combined.pro"] = fileentry(pro.size(), 0640);
                want["combined.dta"] = fileentry(combined.size(), 0604);
            }
            if (c.temps == tempsleft::gone)
                want.erase("temps.dta");
            if (c.temps == tempsleft::mergedsofar)
                want["temps.dta"] = fileentry(mergedsofar.size(), 0600);
            if (c.def == defleft::reset || (c.def == defleft::exitrule && page == 0))
                want["voxtal.def"] = fileentry(resetrecord.size(), 0644);
            if (c.def == defleft::exitrule && page == 1)
                want["voxtal.def"] = fileentry(handoffrecord.size(), 0644);

            ran r = runin(d, vxtladdbin, {}, "\r" + c.pro + "\r" + c.d1 + "\r" + c.d2 + "\ry    ", combenv(), c.fsize);
            EXPECT_EQ(r.status, 0) << r.err;
            if (c.stop == resultscreen) {
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_TRUE(r.err.starts_with("vxtladd: " + screenmessage(c.stop) + ": ")) << r.err;
            }
            EXPECT_EQ(listdir(d), want) << r.err;
            if (c.pair == pairleft::fresh) {
                EXPECT_EQ(testkit::readfile(d / "combined.dta"), combined);
            }
            if (c.temps == tempsleft::mergedsofar) {
                EXPECT_EQ(testkit::readfile(d / "temps.dta"), mergedsofar);
            }
            testkit::removetree(d);
        }
    }
}

// The command line leaves the directory as it was on any failure, its
// usage errors and --check included; a complete run, the new pair.
TEST_F(LeftBehind, EachWayTheCombinersCommandLineStops)
{
    const std::vector<std::string> pab{"-p", "P.PRO", "A.DTA", "B.DTA"};
    const long dupfits = static_cast<long>(pro.size()) + 3;
    struct bcase {
        const char* stop;
        std::vector<std::string> args;
        change first;
        long fsize;
        int status;
    } cases[] = {
        {"a complete run", pab, nullptr, -1, 0},
        {"a read-only combined.dta", pab, readonlydta, -1, 1},
        {"a read-only combined.pro", pab, readonlypro, -1, 1},
        {"a directory at combined.dta", pab, dirdta, -1, 1},
        {"the profile at combined.dta", pab, profileatdta, -1, 1},
        {"combined.pro's write fails", pab, nullptr, 20, 1},
        {"combined.dta's write fails", pab, nullptr, dupfits, 1},
        {"no such output directory", {"-o", "NODIR", "-p", "P.PRO", "A.DTA", "B.DTA"}, nullptr, -1, 1},
        {"no such profile", {"-p", "NOPE.PRO", "A.DTA", "B.DTA"}, nullptr, -1, 1},
        {"no valid profile", {"-p", "BAD.PRO", "A.DTA", "B.DTA"}, nullptr, -1, 1},
        {"no such data file", {"-p", "P.PRO", "A.DTA", "NONE.DTA"}, nullptr, -1, 1},
        {"an empty data file", {"-p", "P.PRO", "A.DTA", "E.DTA"}, nullptr, -1, 1},
        {"a header of three fields", {"-p", "P.PRO", "A.DTA", "H.DTA"}, nullptr, -1, 1},
        {"a header number outside 16 bits", {"-p", "P.PRO", "W.DTA", "B.DTA"}, nullptr, -1, 1},
        {"a header sum too large", {"-p", "P.PRO", "A.DTA", "X.DTA"}, nullptr, -1, 1},
        {"a body line without a comma", {"-p", "P.PRO", "A.DTA", "C.DTA"}, nullptr, -1, 1},
        {"too few body lines", {"-p", "P.PRO", "A.DTA", "T.DTA"}, nullptr, -1, 1},
        {"a body line's sum too large", {"-p", "P.PRO", "A.DTA", "S.DTA"}, nullptr, -1, 1},
        {"a later file's failure", {"-p", "P.PRO", "A.DTA", "B.DTA", "C.DTA"}, nullptr, -1, 1},
        {"--check of a defective file", {"--check", "-p", "P.PRO", "A.DTA", "C.DTA"}, nullptr, -1, 1},
        {"--check of sound files", {"--check", "-p", "P.PRO", "A.DTA", "B.DTA"}, nullptr, -1, 0},
        {"a usage error", {"-p", "P.PRO"}, nullptr, -1, 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop);
        fs::path d = casedir("batch" + std::to_string(++n));
        combinerfiles(d, 0);
        if (c.first)
            c.first(d);
        listing want = listdir(d);
        bool writes = c.status == 0 && c.args.front() != "--check";
        if (writes) {
            want["combined.pro"] = fileentry(pro.size(), 0640);
            want["combined.dta"] = fileentry(combined.size(), 0604);
        }
        ran r = runin(d, vxtladdbin, c.args, "", combenv(), c.fsize);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.empty(), c.status == 0) << r.err;
        EXPECT_EQ(listdir(d), want) << r.err;
        if (writes) {
            EXPECT_EQ(testkit::readfile(d / "combined.dta"), combined);
        }
        testkit::removetree(d);
    }
}

// --- The installer ------------------------------------------------------------

// The target directory holding an earlier copy of each of the nine.
void oldcopies(const fs::path& target)
{
    fs::create_directories(target);
    for (const char* name : filenms) {
        writefile(target / name, "old");
        fs::permissions(target / name, fs::perms(0644));
    }
}

// What the target holds once the files before the first of fail are
// copied and the others are as they were; every file is copied when fail
// is past the list, and those in skip are not.
listing afterinstall(listing want, const fs::path& pkg, std::size_t fail, const std::vector<std::string>& skip = {})
{
    for (std::size_t k = 0; k < filenms.size() && k < fail; ++k) {
        if (std::find(skip.begin(), skip.end(), filenms[k]) != skip.end())
            continue;
        struct stat st {};
        stat((pkg / filenms[k]).c_str(), &st);
        want[filenms[k]] =
            fileentry(static_cast<std::size_t>(st.st_size), st.st_mode & 0777 & ~testkit::currentumask());
    }
    return want;
}

// What a case puts in the installer's way: a read-only copy at a name, a
// directory at a name, a package file taken away or made read-only, no
// package at all.
struct obstacle {
    const char* readonly = nullptr;
    const char* dir = nullptr;
    const char* missing = nullptr;
    const char* readonlysource = nullptr;
    bool nopackage = false;
};

void putobstacle(const obstacle& o, const fs::path& target, const fs::path& pkg)
{
    if (o.nopackage)
        fs::remove_all(pkg);
    if (o.readonlysource)
        fs::permissions(pkg / o.readonlysource, fs::perms(0444));
    if (o.readonly)
        fs::permissions(target / o.readonly, fs::perms(0444));
    if (o.dir) {
        fs::remove(target / o.dir);
        fs::create_directory(target / o.dir);
    }
    if (o.missing)
        fs::remove(pkg / o.missing);
}

std::size_t indexof(const std::string& name)
{
    return static_cast<std::size_t>(std::find(filenms.begin(), filenms.end(), name) - filenms.begin());
}

// The installer's screens stop at their first failure: the copies before
// it are made, the rest of the target stays as it was, no part of the
// failed copy is left, and the package is not touched.
TEST_F(LeftBehind, EachWayTheInstallersScreensStop)
{
    struct icase {
        const char* stop;
        std::string keys;
        obstacle in;
        long fsize;
        std::size_t fail;  // the file whose copy fails: past the list when none
    } cases[] = {
        {"The VOXTAL files are now installed", "\r\ry  ", {}, -1, filenms.size()},
        {"Can't open destination file (a drive without a directory)", "d\r\ry  ", {}, -1, 0},
        {"Can't open destination file (a read-only file)",
         "\r\ry  ",
         {.readonly = "DAVEVEZI.EXE"},
         -1,
         indexof("DAVEVEZI.EXE")},
        {"Can't open destination file (a directory)", "\r\ry  ", {.dir = "VXTLADD.EXE"}, -1, indexof("VXTLADD.EXE")},
        {"Error in copying file (the disk full)", "\r\ry  ", {}, 3500, indexof("DEMO.PRO")},
        {"Can't open source file", "\r\ry  ", {.missing = "README"}, -1, indexof("README")},
        {"Can't open source file (read-only)", "\r\ry  ", {.readonlysource = "VOXTAL.DOC"}, -1, indexof("VOXTAL.DOC")},
    };
    // The disk takes the files before DEMO.PRO, and no more.
    packagefiles(tmp);
    ASSERT_GT(fs::file_size(tmp / "DEMO.PRO"), 3500u);
    ASSERT_LT(fs::file_size(tmp / "VXTLADD.EXE"), 3500u);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop);
        fs::path d = casedir("install" + std::to_string(++n));
        fs::path pkg = d / "pkg", drivec = d / "c", target = drivec / "VXTL";
        fs::create_directories(pkg);
        packagefiles(pkg);
        oldcopies(target);
        putobstacle(c.in, target, pkg);
        listing package = listdir(pkg), want = afterinstall(listdir(target), pkg, c.fail);
        ran r = runin(pkg, installbin, {}, c.keys,
                      {"VOXTAL_DRIVE_C=" + drivec.string(), "SHELL=/bin/true", "TERM=xterm-256color"}, c.fsize);
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.fail == filenms.size()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_TRUE(r.err.starts_with("voxtal-install: " + screenmessage(c.stop) + " ")) << r.err;
        }
        EXPECT_EQ(listdir(pkg), package) << r.err;
        EXPECT_EQ(listdir(target), want) << r.err;
        testkit::removetree(d);
    }
}

// voxtal-install: with --target each file the copy can't make is reported
// and the others go on; on the screens the installer's run in its private
// copy of the package, which goes with it. Nothing is left in the
// temporary directory either way.
TEST_F(LeftBehind, EachWayVoxtalInstallStops)
{
    struct vcase {
        const char* stop;
        std::vector<std::string> args;  // "TARGET" for the target directory
        std::string keys;
        obstacle in;
        long fsize;
        int status;
        std::vector<std::string> notcopied;  // all copied but these; "*" for none
    } cases[] = {
        {"--target, installed", {"--target", "TARGET"}, "", {}, -1, 0, {}},
        {"--target, a read-only file", {"--target", "TARGET"}, "", {.readonly = "RIZADI.EXE"}, -1, 1, {"RIZADI.EXE"}},
        {"--target, a directory", {"--target", "TARGET"}, "", {.dir = "README"}, -1, 1, {"README"}},
        {"--target, a package file missing", {"--target", "TARGET"}, "", {.missing = "DEMO.DTA"}, -1, 1, {"DEMO.DTA"}},
        {"--target, the disk full",
         {"--target", "TARGET"},
         "",
         {},
         3500,
         1,
         {"DEMO.PRO", "DEMO.DTA", "VOXTAL.DOC", "README", "INSTALL.EXE"}},
        {"--target below a file", {"--target", "FILE/VXTL"}, "", {}, -1, 1, {"*"}},
        {"--target, no package", {"--target", "TARGET"}, "", {.nopackage = true}, -1, 1, {"*"}},
        {"the screens, no package", {}, "\r\ry  ", {.nopackage = true}, -1, 1, {"*"}},
        {"the screens, installed", {}, "\r\ry  ", {}, -1, 0, {}},
        {"the screens, a read-only file",
         {},
         "\r\ry  ",
         {.readonly = "VOXTAL.DOC"},
         -1,
         0,
         {"VOXTAL.DOC", "README", "INSTALL.EXE"}},
        {"the screens, a drive without a directory", {}, "d\r\ry  ", {}, -1, 0, {"*"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop);
        fs::path d = casedir("voxinst" + std::to_string(++n));
        // The layout the program finds its package in: beside itself.
        fs::path prog = d / "lib" / "voxtal-install", pkg = d / "lib" / "package";
        fs::create_directories(pkg);
        fs::copy_file(voxinstbin, prog);
        fs::permissions(prog, fs::perms(0755));
        packagefiles(pkg);
        fs::remove(pkg / "INSTALL.EXE");
        fs::copy_file(installbin, pkg / "INSTALL.EXE");
        // Bits that the screens' copy of the package keeps as they are, so
        // that either way a copy has the package file's less the umask.
        for (const char* name : filenms)
            fs::permissions(pkg / name, fs::perms(std::string(name) == "INSTALL.EXE" ? 0755 : 0644));
        fs::path drivec = d / "c", target = drivec / "VXTL", scratch = d / "tmp";
        fs::create_directories(scratch);
        writefile(d / "FILE", "a file");
        oldcopies(target);
        putobstacle(c.in, target, pkg);
        std::vector<std::string> args;
        for (const auto& a : c.args)
            args.push_back(a == "TARGET" ? target.string() : a == "FILE/VXTL" ? (d / "FILE" / "VXTL").string() : a);
        listing package = listdir(pkg), before = listdir(target);
        listing want = c.notcopied == std::vector<std::string>{"*"}
                           ? before
                           : afterinstall(before, pkg, filenms.size(), c.notcopied);
        if (c.in.missing)
            want[c.in.missing] = before[c.in.missing];
        ran r = runin(d, prog.string(), args, c.keys,
                      {"VOXTAL_DRIVE_C=" + drivec.string(), "SHELL=/bin/true", "TERM=xterm-256color",
                       "TMPDIR=" + scratch.string()},
                      c.fsize);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.empty(), c.notcopied.empty()) << r.err;
        EXPECT_EQ(listdir(pkg), package) << r.err;
        EXPECT_EQ(listdir(target), want) << r.err;
        EXPECT_EQ(listdir(scratch), listing{}) << "nothing left in the temporary directory";
        EXPECT_EQ(testkit::readfile(d / "FILE"), "a file");
        testkit::removetree(d);
    }
}

}  // namespace
