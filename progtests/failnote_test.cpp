// The line each failure screen leaves on standard error once the screen is
// gone: the built programs with their keys piped in, their standard error
// taken apart from the screen; the causes real ones (a missing file, an
// unset drive, a directory nobody may write, a defective file). On a
// terminal the line comes after the terminal is given back, and the
// installer says where it installed before its shell.
#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testkit/faultkit.h"
#include "testkit/files.h"
#include "testkit/runprog.h"

namespace {

namespace fs = std::filesystem;
using testkit::writefile;

const std::string vxtladdbin = VXTLADD_PATH;
const std::string installbin = INSTALL_PATH;

using ran = testkit::runresult;

// Runs bin in dir with the keys on standard input, the screen to /dev/null
// and standard error kept; as the user nobody when unprivileged is set and
// this runs as root.
ran runwith(const std::string& bin, const fs::path& dir, const std::string& keys, std::vector<std::string> env,
            bool unprivileged = false, long fsize = -1)
{
    env.push_back("LC_ALL=C.UTF-8");
    testkit::runsetup run;
    run.bin = bin;
    run.dir = dir.string();
    run.keys = keys;
    run.env = env;
    run.asnobody = unprivileged;
    run.fsize = fsize;
    run.ignorexfsz = fsize >= 0;  // writes past the limit fail with EFBIG, as on a full disk
    return testkit::runprog(run);
}

class AfterScreen : public ::testing::Test {
protected:
    fs::path tmp, dir, drivec;
    std::string here;  // dir as the programs see it

    void SetUp() override
    {
        tmp = testkit::maketempdir("voxnote");
        ASSERT_FALSE(tmp.empty());
        dir = tmp / "work";
        drivec = tmp / "c";
        fs::create_directories(dir);
        fs::create_directories(drivec);
        here = fs::canonical(dir).string();
    }
    void TearDown() override { testkit::removetree(tmp); }

    std::vector<std::string> env() const
    {
        return {"VOXTAL_DRIVE_C=" + drivec.string(), "SHELL=/bin/true", "TERM=xterm-256color"};
    }

    // A profile of one question with two choices: 5 body lines per file.
    void combinefiles()
    {
        writefile(dir / "P.PRO", "1,1,Survey\r\nQ,2\r\n1\r\n2\r\n3\r\nyes\r\nno\r\n");
        writefile(dir / "A.DTA", "1,1,0,3,4\r\n1,2\r\n3,4\r\n5,6\r\n7,8\r\n9,10\r\n");
        writefile(dir / "B.DTA", "1,1,0,3,4\r\n1,2\r\n3,4\r\n5,6\r\n7,8\r\n9,10\r\n");
        writefile(dir / "E.DTA", "");
        writefile(dir / "H.DTA", "1,1,0\r\n1,2\r\n");
        writefile(dir / "C.DTA", "1,1,0,3,4\r\n1,2\r\n34\r\n5,6\r\n7,8\r\n9,10\r\n");
        writefile(dir / "S.DTA", "1,1,0,3,4\r\n1,2\r\n32767,4\r\n5,6\r\n7,8\r\n9,10\r\n");
        writefile(dir / "T.DTA", "1,1,0,3,4\r\n1,2\r\n");
        writefile(dir / "BAD.PRO", "no counts here\r\n");
        fs::create_directory(dir / "DIR.PRO");
    }

    // The package's nine files, small.
    void package()
    {
        for (const char* n : {"VOXTAL.EXE", "RIZADI.EXE", "DAVEVEZI.EXE", "VXTLADD.EXE", "DEMO.PRO", "DEMO.DTA",
                              "VOXTAL.DOC", "README", "INSTALL.EXE"})
            writefile(dir / n, std::string("file ") + n);
    }
};

TEST_F(AfterScreen, EachCombinerFailureLeavesItsLineWithTheRealCause)
{
    combinefiles();
    // The drive question, then profile, data files, Y, and a key for each
    // screen after.
    auto keys = [](const std::string& p, const std::string& a, const std::string& b) {
        return "\r" + p + "\r" + a + "\r" + b + "\ry    ";
    };
    struct {
        std::string keys;
        std::string line;
    } cases[] = {
        {keys("NOPE", "A", "B"),
         "Can't find NOPE.PRO in this directory: " + here + "/NOPE.PRO: No such file or directory"},
        {keys("DIR", "A", "B"), "Can't find DIR.PRO in this directory: " + here + "/DIR.PRO: Is a directory"},
        {keys("d:p", "A", "B"), "Can't find D:P.PRO in this directory: drive D has no directory: set VOXTAL_DRIVE_D"},
        {keys("P", "NONE", "B"), "Can't find first data file: " + here + "/NONE.DTA: No such file or directory"},
        {keys("P", "A", "NONE"), "Can't find second data file: " + here + "/NONE.DTA: No such file or directory"},
        {keys("BAD", "A", "B"), "BAD.PRO is not a valid profile file: " + here +
                                    "/BAD.PRO: its first line does not start with two counts, each ended by a comma"},
        {keys("P", "A", "E"), "Cannot add an empty data file: " + here + "/E.DTA"},
        {keys("P", "H", "B"),
         "Defective data file: " + here + "/H.DTA: its first line is not a header of five numbers in -32768..32767"},
        {keys("P", "A", "C"), "Defective data file: " + here + "/C.DTA: a body line has no comma"},
        {keys("P", "T", "B"),
         "Defective data file: " + here + "/T.DTA: it ends before the last body line the profile needs"},
        {keys("P", "A", "S"), "Sum too large for a data file: " + here +
                                  "/S.DTA: body line 2, first number: 3 + 32767 is outside -32768..32767"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        ran r = runwith(vxtladdbin, dir, c.keys, env());
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
        EXPECT_EQ(r.err, "vxtladd: " + c.line + "\n");
    }
}

// The main program to hand off to (the page of voxtal.def ends in 1) is
// missing, after the result screen; or there, after a failure screen.
TEST_F(AfterScreen, TheHandOff)
{
    combinefiles();
    writefile(dir / "voxtal.def", "\"current\",0,1");
    ran r = runwith(vxtladdbin, dir, "P\rA\rB\ry    ", env());
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    EXPECT_EQ(r.err, "vxtladd: Cannot find file VOXTAL.EXE: " + here + "/voxtal.exe: No such file or directory\n");

    // A failure before a hand-off that works: the line is out before the
    // main program takes over.
    writefile(dir / "voxtal.exe", "#!/bin/sh\necho started >&2\n");
    fs::permissions(dir / "voxtal.exe", fs::perms::owner_all);
    writefile(dir / "voxtal.def", "\"current\",0,1");
    r = runwith(vxtladdbin, dir, "NOPE\rA\rB\ry    ", env());
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    EXPECT_EQ(r.err, "vxtladd: Can't find NOPE.PRO in this directory: " + here +
                         "/NOPE.PRO: No such file or directory\nstarted\n");
}

// A directory the user may not write: as nobody when this runs as root,
// who writes everywhere.
TEST_F(AfterScreen, ADirectoryTheUserMayNotWrite)
{
    combinefiles();
    fs::permissions(tmp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file())
            fs::permissions(e.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    auto before = faultkit::snapshot(dir);
    ran r = runwith(vxtladdbin, dir, "\rP\rA\rB\ry    ", env(), true);
    // The command line names the directory in full too.
    testkit::runsetup batch;
    batch.bin = vxtladdbin;
    batch.dir = dir.string();
    batch.args = {"-p", "P.PRO", "A.DTA", "B.DTA"};
    batch.asnobody = true;
    ran b = testkit::runprog(batch);
    fs::permissions(dir, fs::perms::owner_all);
    if (r.skipped)
        GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    // The reset record could not be written either: said too.
    EXPECT_EQ(r.err, "vxtladd: Error in writing file to drive: " + here +
                         "/combined.pro: Permission denied\nvxtladd: Error in writing file to drive: " + here +
                         "/voxtal.def: Permission denied\n");
    EXPECT_TRUE(WIFEXITED(b.status) && WEXITSTATUS(b.status) == 1) << b.status;
    EXPECT_EQ(b.err, "vxtladd: " + here + ": cannot create a file there: Permission denied\n");
    EXPECT_EQ(faultkit::snapshot(dir), before);
}

// An output the run may not replace, refused before any work: a read-only
// one (for root too) and a directory.
TEST_F(AfterScreen, AnOutputThatMayNotBeReplaced)
{
    const struct {
        const char* name;
        bool dir;
        const char* cause;
    } cases[] = {
        {"combined.dta", false, "Permission denied"},
        {"combined.pro", false, "Permission denied"},
        {"combined.dta", true, "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        combinefiles();
        if (c.dir) {
            fs::create_directory(dir / c.name);
        } else {
            writefile(dir / c.name, "old");
            fs::permissions(dir / c.name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        }
        auto before = faultkit::snapshot(dir);
        ran r = runwith(vxtladdbin, dir, "\rP\rA\rB\ry    ", env());
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
        EXPECT_EQ(r.err, "vxtladd: Error in writing file to drive: " + here + "/" + c.name + ": " + c.cause + "\n");
        auto after = faultkit::snapshot(dir);
        after.erase("voxtal.def");  // the reset record of the exit
        EXPECT_EQ(after, before) << "both outputs as they were, nothing made";
        fs::remove_all(dir / c.name);
        fs::remove(dir / "voxtal.def");
    }
}

// An output that outgrows what the disk takes: the write's own errno.
TEST_F(AfterScreen, AWriteThatFailsOnTheDisk)
{
    // One question of two choices in 300 blocks: 1,201 body lines.
    writefile(dir / "P.PRO", "1,300,Survey\r\nQ,2\r\n1\r\n2\r\n3\r\nyes\r\nno\r\n");
    std::string data = "1,1,0,3,4\r\n";
    for (int i = 0; i < 1201; ++i)
        data += "1,2\r\n";
    writefile(dir / "A.DTA", data);
    writefile(dir / "B.DTA", data);
    ran r = runwith(vxtladdbin, dir, "\rP\rA\rB\ry    ", env(), false, 4000);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    EXPECT_EQ(r.err, "vxtladd: Error in writing file to drive: " + here + "/combined.dta: File too large\n");
    EXPECT_FALSE(fs::exists(dir / "combined.dta"));
}

// Under a file size limit the line goes to a standard error that is a file
// as far as the limit lets it, and that write fails as the program's others
// did: it does not end the program by SIGXFSZ, which the programs ignore
// themselves here.
TEST_F(AfterScreen, UnderAFileSizeLimitTheLineIsWrittenAsFarAsItFits)
{
    combinefiles();
    package();
    const std::string combline = "vxtladd: Error in writing file to drive: " + here + "/voxtal.def: File too large\n";
    const std::string instline = "voxtal-install: Error in copying file C:\\VXTL\\VOXTAL.EXE: " + drivec.string() +
                                 "/VXTL/VOXTAL.EXE: File too large\n";
    const struct {
        const std::string* bin;
        std::string keys;  // the combiner ends at an empty profile name, writing its reset record
        long fsize;
        bool tofile;  // else through a pipe, which the limit does not touch
        const std::string* line;
    } cases[] = {
        {&vxtladdbin, "\r\r", 0, true, &combline},     {&vxtladdbin, "\r\r", 5, true, &combline},
        {&vxtladdbin, "\r\r", 0, false, &combline},    {&installbin, "\r\ry  ", 0, true, &instline},
        {&installbin, "\r\ry  ", 0, false, &instline},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.bin + ", limit " + std::to_string(c.fsize) + (c.tofile ? ", to a file" : ", to a pipe"));
        testkit::runsetup run;
        run.bin = *c.bin;
        run.dir = dir.string();
        run.keys = c.keys;
        run.env = env();
        run.env->push_back("LC_ALL=C.UTF-8");
        run.fsize = c.fsize;
        if (c.tofile)
            run.errfile = (tmp / "err.txt").string();
        ran r = testkit::runprog(run);
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
        EXPECT_EQ(r.err, c.tofile ? c.line->substr(0, static_cast<std::size_t>(c.fsize)) : *c.line);
        fs::remove(tmp / "err.txt");
    }
}

TEST_F(AfterScreen, EachInstallerFailureLeavesItsLineWithTheRealCause)
{
    package();
    // Drive D, the default path, Y, a key at the failure screen.
    ran r = runwith(installbin, dir, "d\r\ry  ", env());
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    EXPECT_EQ(r.err,
              "voxtal-install: Can't open destination file D:\\VXTL\\VOXTAL.EXE: drive D has no directory: "
              "set VOXTAL_DRIVE_D\n");

    // A drive whose variable names nothing.
    auto e = env();
    e.push_back("VOXTAL_DRIVE_E=" + (tmp / "gone").string());
    r = runwith(installbin, dir, "e\r\ry  ", e);
    EXPECT_EQ(r.err,
              "voxtal-install: Can't open destination file E:\\VXTL\\VOXTAL.EXE: drive E has no directory: "
              "VOXTAL_DRIVE_E is " +
                  (tmp / "gone").string() + ": No such file or directory\n");

    // A copy larger than the disk takes.
    writefile(dir / "VOXTAL.EXE", std::string(8000, 'x'));
    r = runwith(installbin, dir, "\r\ry  ", env(), false, 4000);
    EXPECT_EQ(r.err, "voxtal-install: Error in copying file C:\\VXTL\\VOXTAL.EXE: " + drivec.string() +
                         "/VXTL/VOXTAL.EXE: File too large\n");
    EXPECT_FALSE(fs::exists(drivec / "VXTL" / "VOXTAL.EXE"));

    // A source missing from the package.
    fs::remove(dir / "README");
    r = runwith(installbin, dir, "\r\ry  ", env());
    EXPECT_EQ(r.err, "voxtal-install: Can't open source file README: " + here + "/README: No such file or directory\n");
}

TEST_F(AfterScreen, ATargetDirectoryTheUserMayNotWrite)
{
    package();
    fs::permissions(tmp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    fs::create_directories(drivec / "VXTL");
    // The drive's directory as its variable names it.
    std::string target = (drivec / "VXTL").string();
    // The package is nobody's to write when this runs as root: the source
    // check would refuse it first, so it is made theirs.
    if (geteuid() == 0)
        for (const auto& e : fs::directory_iterator(dir))
            if (chown(e.path().c_str(), 65534, 65534) != 0)
                GTEST_SKIP() << "cannot give the package to an unprivileged user";
    if (geteuid() == 0 && chown(dir.c_str(), 65534, 65534) != 0)
        GTEST_SKIP();
    fs::permissions(drivec / "VXTL",
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    ran r = runwith(installbin, dir, "\r\ry  ", env(), true);
    fs::permissions(drivec / "VXTL", fs::perms::owner_all);
    if (r.skipped)
        GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    EXPECT_EQ(r.err, "voxtal-install: Can't open destination file C:\\VXTL\\VOXTAL.EXE: " + target +
                         "/VOXTAL.EXE: Permission denied\n");
}

// On a terminal, where standard error is the terminal too: the line comes
// once the terminal is given back, never on the screen; the installer's
// note comes before its shell.
TEST_F(AfterScreen, OnATerminalTheLinesFollowTheTerminalsReturn)
{
    combinefiles();
    {
        faultkit::proc p(vxtladdbin, dir.string(), env(), true);
        ASSERT_TRUE(p.waitfor("Press ENTER for current Drive/Directory")) << p.out;
        p.type("\rNOPE\rA\rB\ry");
        ASSERT_TRUE(p.waitfor("Can't find NOPE.PRO")) << p.out;
        p.type(" ");
        ASSERT_TRUE(p.waitend());
        std::string line =
            "vxtladd: Can't find NOPE.PRO in this directory: " + here + "/NOPE.PRO: No such file or directory";
        std::size_t back = p.out.rfind(faultkit::restoreseq);
        ASSERT_NE(back, std::string::npos);
        EXPECT_EQ(p.out.find(line), p.out.find(line, back)) << p.out;
        EXPECT_NE(p.out.find(line, back), std::string::npos) << p.out;
        EXPECT_TRUE(!p.screen.alt) << "main screen";
    }
    package();
    {
        faultkit::proc p(installbin, dir.string(), env(), true);
        ASSERT_TRUE(p.waitfor("(target drive):")) << p.out;
        p.type("\r\ry");
        ASSERT_TRUE(p.waitfor("Press a key to Exit")) << p.out;
        p.type(" ");
        ASSERT_TRUE(p.waitend());
        std::string note = "VOXTAL is installed in " + fs::canonical(drivec / "VXTL").string() +
                           " (C:\\VXTL). A shell starts there: type voxtal to run it, exit to return.";
        std::size_t back = p.out.rfind(faultkit::restoreseq);
        ASSERT_NE(back, std::string::npos);
        EXPECT_EQ(p.out.find(note), p.out.find(note, back)) << p.out;
        EXPECT_NE(p.out.find(note, back), std::string::npos) << p.out;
    }
}

// Without a terminal no shell starts, and no note says one does.
TEST_F(AfterScreen, NoNoteWithoutTheShell)
{
    package();
    ran r = runwith(installbin, dir, "\r\ry  ", env());
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    EXPECT_TRUE(fs::exists(drivec / "VXTL" / "README"));
    EXPECT_EQ(r.err, "");
}

}  // namespace
