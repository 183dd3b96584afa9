// The combiner where links or another user's files meet it: voxtal.def
// linked into an input or planted by someone else, a profile at an output's
// name, a planted voxtal.exe, and the causes the line after the screen
// names when files or descriptors fail. The built program with its keys
// piped in and its standard error kept; the other user played for real by
// a second uid in a forked child where this runs as root.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iostream>

#include "testkit/faultkit.h"
#include "testkit/files.h"
#include "testkit/runprog.h"
#include "testkit/stranger.h"
#include "testkit/testdir.h"

namespace {

namespace fs = std::filesystem;

const std::string vxtladdbin = VXTLADD_PATH;

using testkit::asstranger;
using testkit::stranger;

using ran = testkit::runresult;

// Runs the combiner in the current directory with the keys on standard
// input, the screen to the file "screen" (beside, in the parent), standard
// error kept; with nofile >= 0 under that limit of descriptors.
ran combiner(const std::string& keys, long nofile = -1)
{
    testkit::runsetup run;
    run.bin = vxtladdbin;
    run.keys = keys;
    run.outfile = (fs::current_path().parent_path() / "screen").string();
    run.env = std::vector<std::string>{"LC_ALL=C.UTF-8"};
    run.nofile = nofile;
    return testkit::runprog(run);
}

std::string screentext() { return testkit::readfile(fs::current_path().parent_path() / "screen"); }

class Users : public InTempDir {
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        // The run works one level down, so that the screen file and the
        // directory made shared below stay inside this test's own.
        fs::create_directory("work");
        fs::current_path("work");
        demofiles();
    }

    static void demofiles()
    {
        put("DEMO.PRO", "1,1,Survey\r\nQuestion,1\r\na\r\nb\r\nc\r\nchoice\r\n");
        put("DEMO.DTA", "1,1,0,0,0\r\n1,1\r\n2,2\r\n3,3\r\n4,4\r\n");
        put("DEMO2.DTA", "2,1,0,0,0\r\n5,5\r\n6,6\r\n7,7\r\n8,8\r\n");
    }

    // A directory the stranger may write in, without the sticky bit, below
    // one the stranger may reach.
    void shareddir()
    {
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        ASSERT_EQ(chmod(fs::current_path().c_str(), 0777), 0);
    }

    static std::string here() { return fs::current_path().string(); }
};

const std::string combinekeys = "\rdemo\rdemo\rdemo2\ry  ";
const std::string reset = "\"\",0,0";
const std::string handoff = "\"current\",0,11";

// voxtal.def through a link or a second name into a file the run reads is
// never written: the file keeps its bytes, the combine itself succeeds, and
// the line after the screen says why. A link of the user's to a settings
// file elsewhere is written through and stays a link.
TEST_F(Users, TheSettingsFileIsNeverWrittenIntoAnInput)
{
    struct lcase {
        const char* name;
        std::function<void()> make;
        const char* target;  // the file voxtal.def leads to
        bool written;
    };
    const std::vector<lcase> cases = {
        {"a symbolic link to the profile", [] { fs::create_symlink("DEMO.PRO", "voxtal.def"); }, "DEMO.PRO", false},
        {"a hard link to a data file", [] { fs::create_hard_link("DEMO2.DTA", "VOXTAL.DEF"); }, "DEMO2.DTA", false},
        {"a link through a link to the first data file",
         [] {
             fs::create_symlink("DEMO.DTA", "middle");
             fs::create_symlink("middle", "voxtal.def");
         },
         "DEMO.DTA", false},
        {"a link to a shared settings file",
         [] {
             fs::create_directory("shared");
             put("shared/voxtal.def", "\"D:\\DATA\",0,0");
             fs::create_symlink("shared/voxtal.def", "voxtal.def");
         },
         "shared/voxtal.def", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* n : {"voxtal.def", "VOXTAL.DEF", "middle", "combined.pro", "combined.dta"})
            fs::remove(n);
        demofiles();
        c.make();
        std::string before = get(c.target);
        ran r = combiner(combinekeys);
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
        EXPECT_TRUE(exists("combined.dta"));
        if (c.written) {
            EXPECT_EQ(get(c.target), reset);
            EXPECT_TRUE(fs::is_symlink("voxtal.def"));
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(get(c.target), before);
            EXPECT_NE(r.err.find("vxtladd: Error in writing file to drive: "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("it is a file this run reads"), std::string::npos) << r.err;
        }
    }
}

// At the hand-off the refusal is the hand-off's write failure: its
// screen, voxtal.exe never started, the data file whole.
TEST_F(Users, ALinkIntoADataFileAtTheHandOff)
{
    put("voxtal.exe", "#!/bin/sh\necho started >started\n");
    fs::permissions("voxtal.exe", fs::perms::owner_all);
    // Read as a settings file, its last digit 1 asks for the hand-off.
    put("DEMO.DTA", "1,1,0,0,0\r\n1,1\r\n2,2\r\n3,3\r\n4,1");
    fs::create_symlink("DEMO.DTA", "voxtal.def");
    const std::string before = get("DEMO.DTA");
    ran r = combiner("\rdemo\rdemo\rdemo2\ry  ");
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    EXPECT_EQ(get("DEMO.DTA"), before);
    EXPECT_TRUE(exists("combined.dta"));
    EXPECT_FALSE(exists("started"));
    EXPECT_NE(screentext().find("Error in writing file to drive"), std::string::npos);
    EXPECT_EQ(r.err, "vxtladd: Error in writing file to drive: " + here() +
                         "/voxtal.def: it is a file this run reads (through a link or a second name)\n");
}

// Another user's link at voxtal.def in a directory both may write is
// replaced by a file of the user's, never followed: the file it led to (the
// user's own notes) keeps its bytes.
TEST_F(Users, AStrangersLinkAtTheSettingsFileIsReplaced)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another user can be played only by root";
    shareddir();
    put("notes.txt", "my notes\n");
    ASSERT_TRUE(asstranger([] { return symlink("notes.txt", "voxtal.def") == 0; }));
    struct stat ls;
    ASSERT_EQ(lstat("voxtal.def", &ls), 0);
    ASSERT_EQ(ls.st_uid, stranger);
    ran r = combiner(combinekeys);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    EXPECT_EQ(get("notes.txt"), "my notes\n");
    struct stat st;
    ASSERT_EQ(lstat("voxtal.def", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(get("voxtal.def"), reset);
    EXPECT_EQ(r.err, "");
    for (const auto& n : names())
        EXPECT_FALSE(n.starts_with("vx")) << n;
}

// A profile that is the file at combined.dta (through a link or a second
// name) is never replaced by the summed data: the write failure before
// anything is written, both outputs as they were.
TEST_F(Users, TheProfileIsNeverReplacedByAnOutput)
{
    const std::string pro = get("DEMO.PRO");
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "a hard link" : "a symbolic link");
        for (const char* n : {"SURVEY.PRO", "combined.dta", "combined.pro", "voxtal.def"})
            fs::remove(n);
        put("combined.dta", pro);
        put("combined.pro", "earlier\r\n");
        if (hard)
            fs::create_hard_link("combined.dta", "SURVEY.PRO");
        else
            fs::create_symlink("combined.dta", "SURVEY.PRO");
        auto before = faultkit::snapshot();
        ran r = combiner("\rsurvey\rdemo\rdemo2\ry  ");
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
        EXPECT_NE(screentext().find("Error in writing file to drive"), std::string::npos);
        auto after = faultkit::snapshot();
        after.erase("voxtal.def");
        EXPECT_EQ(after, before);
        EXPECT_EQ(get("combined.dta"), pro);
        EXPECT_EQ(get("combined.pro"), "earlier\r\n");
        EXPECT_EQ(r.err, "vxtladd: Error in writing file to drive: " + here() +
                             "/combined.dta: it is the profile this run reads, which an output never replaces\n");
    }
}

// The hand-off starts voxtal.exe only when it and voxtal.def are the
// user's (or root's) and no other user may write either; otherwise the
// hand-off's failure, and the line after the screen says why.
TEST_F(Users, TheHandOffStartsOnlyAProgramTheUserOwns)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another user can be played only by root";
    shareddir();
    const group* staff = getgrnam("staff");
    const gid_t shared = staff ? staff->gr_gid : 50;
    struct hcase {
        const char* name;
        bool planted;  // both made by the stranger
        mode_t defmode, exemode;
        gid_t exegroup;
        const char* cause;  // nullptr: started
    };
    const hcase cases[] = {
        {"both the user's", false, 0644, 0755, 0, nullptr},
        {"the group is root's own private one", false, 0664, 0775, 0, nullptr},
        {"planted by another user", true, 0666, 0755, stranger, "voxtal.def: it belongs to another user (uid 65534)"},
        {"a settings file every user may write", false, 0666, 0755, 0, "voxtal.def: every user may write it"},
        {"a program every user may write", false, 0644, 0757, 0, "voxtal.exe: every user may write it"},
        {"a program a shared group may write", false, 0644, 0775, shared, "voxtal.exe: the group "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* n : {"voxtal.def", "voxtal.exe", "started"})
            fs::remove(n);
        const std::string prog = "#!/bin/sh\necho started >" + here() + "/started\n";
        auto make = [&] {
            testkit::writefile("voxtal.def", handoff);
            testkit::writefile("voxtal.exe", prog);
            return chmod("voxtal.def", c.defmode) == 0 && chmod("voxtal.exe", c.exemode) == 0;
        };
        if (c.planted)
            ASSERT_TRUE(asstranger(make));
        else {
            ASSERT_TRUE(make());
            ASSERT_EQ(chown("voxtal.exe", 0, c.exegroup), 0);
        }
        ran r = combiner("nope\rdemo\rdemo2\ry  ");
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
        EXPECT_EQ(exists("started"), c.cause == nullptr) << r.err;
        if (c.cause) {
            // Said after the hand-off's own failure screen.
            EXPECT_NE(r.err.find("vxtladd: Cannot find file VOXTAL.EXE: " + here() + "/" + c.cause), std::string::npos)
                << r.err;
        }
    }
}

// Few descriptors, or a read error in a data file's header: the screens
// stay, the line after the screen names the real cause, and neither
// output changes.
TEST_F(Users, TheRealCauseOfAFileThatFails)
{
    put("combined.pro", "earlier\r\n");
    put("combined.dta", "1,1,0,0,0\r\n");
    // Read at offset 0, a process's own memory answers EIO.
    fs::create_symlink("/proc/self/mem", "BAD.DTA");
    struct fcase {
        const char* name;
        std::string keys;
        long nofile;
        const char* cause;
    };
    const fcase cases[] = {
        {"five descriptors", combinekeys, 5, ": Too many open files\n"},
        {"seven descriptors", combinekeys, 7, ": Too many open files\n"},
        {"a read error in a header", "\rdemo\rdemo\rbad\ry  ", -1, "BAD.DTA: Input/output error\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("voxtal.def");
        auto before = faultkit::snapshot();
        ran r = combiner(c.keys, c.nofile);
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
        EXPECT_TRUE(r.err.ends_with(c.cause)) << r.err;
        auto after = faultkit::snapshot();
        after.erase("voxtal.def");
        EXPECT_EQ(after, before);
    }
}

// -o DIR: the outputs go in by their names, so a DIR reached through
// another user's link, or through a directory another user may change, is
// refused with its line and status 1, nothing written anywhere; the
// user's own link in a sticky directory is gone through.
TEST_F(Users, AnOutputDirectoryOthersCouldRedirectIsRefused)
{
    bool root = geteuid() == 0;
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);  // the stranger may reach what lies below
    fs::path docs = dir / "docs", shared = dir / "shared", open = dir / "open";
    for (const fs::path& d : {docs, shared, open / "out"})
        fs::create_directories(d);
    put((docs / "combined.pro").string(), "precious");
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    fs::create_symlink(docs, shared / "mine");
    const std::string strangers = " (uid " + std::to_string(stranger) + ")";
    const struct {
        const char* what;
        fs::path given;
        std::string why;  // empty: combined into docs
        bool strangerplayed;
    } cases[] = {
        {"another user's link in a sticky directory", shared / "theirs",
         (shared / "theirs").string() + ": it is a symbolic link of another user's" + strangers, true},
        {"a directory in one others may write", open / "out", open.string() + ": every user may write it", false},
        {"the user's own link in a sticky directory", shared / "mine", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.strangerplayed && !root) {
            std::cout << "skipped: " << c.what << ": another user can be played only by root\n";
            continue;
        }
        if (c.strangerplayed) {
            ASSERT_TRUE(asstranger([&] { return symlink(docs.c_str(), c.given.c_str()) == 0; }));
        }
        testkit::runsetup run;
        run.bin = vxtladdbin;
        run.args = {"-o", c.given.string(), "-p", "DEMO.PRO", "DEMO.DTA", "DEMO2.DTA"};
        ran r = testkit::runprog(run);
        if (c.why.empty()) {
            EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << r.err;
            EXPECT_EQ(get((docs / "combined.pro").string()), get("DEMO.PRO"));
            continue;
        }
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.status;
        EXPECT_EQ(r.err, "vxtladd: " + c.why + ", so nothing is written into " + c.given.string() + "\n");
        EXPECT_EQ(get((docs / "combined.pro").string()), "precious");
        EXPECT_TRUE(fs::is_empty(open / "out"));
    }
}

}  // namespace
