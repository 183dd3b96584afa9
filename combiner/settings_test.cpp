#include "combiner/settings.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "combiner/tests/combtest.h"
#include "dos/files/pairput.h"
#include "testkit/faultkit.h"
#include "testkit/placelog.h"
#include "testkit/files.h"
#include "testkit/stranger.h"

namespace {

using Settings = Comb;

TEST_F(Settings, ReadingRules)
{
    const std::string path24 = "C:\\VOXTAL\\DATA\\SURVEY001", path25 = path24 + "X";
    struct scase {
        const char* name;
        const char* bytes;  // nullptr: no settings file
        std::string path;
        int16_t page;
    } cases[] = {
        {"missing", nullptr, "", 0},
        {"the hand-off record", "\"current\",0,11", "current", 1},
        {"another path", "\"D:\\DATA\",0,11", "D:\\DATA", 1},
        {"followed by CR LF", "\"D:\\DATA\",0,11\r\n", "D:\\DATA", '\n' - '0'},
        {"the reset record", "\"\",0,0", "", 0},
        {"empty", "", "", 0},
        {"page 21", "\"x\",0,21", "x", 1},
        {"ends at ctrl-z",
         "\"current\",0,11\x1a"
         "5",
         "current", 1},
        {"carriage returns dropped", "\"cur\rrent\",0,1\r1", "current", 1},
        {"text before the quote joins the path", "ab\"cd\",0,11", "abcd", 1},
        {"no closing quote", "\"current,0,11", "", 1},
        {"24-character path", nullptr, path24, 1},
        {"25-character path is overlong", nullptr, path25, 0},
        {"overlong before any quote", "123456789012345678901234567890", "", 0},
        {"29 characters are not overlong", "12345678901234567890123456789", "", 9},
    };
    ASSERT_EQ(path24.size(), 24u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::string bytes = c.bytes ? c.bytes : "";
        if (std::string(c.name).find("character path") != std::string::npos)
            bytes = "\"" + c.path + "\",0,11";
        if (c.bytes || !bytes.empty())
            put("VOXTAL.DEF", bytes);
        textbuf<31> dfds;
        dfds.set("stale");
        int16_t page = 99;
        readinfo(dfds, page);
        EXPECT_EQ(dfds.view(), c.path);
        EXPECT_EQ(page, c.page);
        TearDown();
    }
}

TEST_F(Settings, RecordsWritten)
{
    put("Voxtal.Def", "old contents, longer than the record");
    EXPECT_TRUE(writeinfo("", 0));
    EXPECT_EQ(names(), (std::vector<std::string>{"Voxtal.Def"}));
    EXPECT_EQ(get("Voxtal.Def"), "\"\",0,0");
    EXPECT_TRUE(writeinfo("current", 11));
    EXPECT_EQ(get("Voxtal.Def"), "\"current\",0,11");
    std::filesystem::remove("Voxtal.Def");
    std::filesystem::create_directory("voxtal.def");
    EXPECT_FALSE(writeinfo("current", 11));
}

// The record is on the disk before the run goes on: the file synced after
// its rewrite, new or in place, and its directory.
TEST_F(Settings, TheRecordIsDurable)
{
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "in place" : "new");
        SetUp();
        if (old)
            put("Voxtal.Def", "old contents, longer than the record");
        bool ok = false, synced = false, dir = false;
        {
            testkit::watchplaces watch;
            ok = writeinfo("current", 11);
            struct stat st {};
            stat(old ? "Voxtal.Def" : "voxtal.def", &st);
            for (const testkit::placestep& p : testkit::placelog())
                synced |= p.step == 's' && p.dev == st.st_dev && p.ino == st.st_ino;
            dir = testkit::dirsynced(testkit::placelog(), ".");
        }
        EXPECT_TRUE(ok);
        EXPECT_TRUE(synced);
        EXPECT_TRUE(dir);
    }
}

// A rewrite in place: the file its DOS name matches (a second name of it
// too), cut to the new record when that is shorter, or a new one; never a
// FIFO, and without waiting on it.
TEST_F(Settings, RewrittenInPlace)
{
    put("Voxtal.Def", "a longer old text");
    std::filesystem::create_hard_link("Voxtal.Def", "other");
    EXPECT_TRUE(writeinfo("", 0));
    EXPECT_EQ(names(), (std::vector<std::string>{"Voxtal.Def", "other"}));
    EXPECT_EQ(get("other"), "\"\",0,0") << "the same file, written in place";
    EXPECT_TRUE(writeinfo("current", 11));
    EXPECT_EQ(get("other"), "\"current\",0,11");
    std::filesystem::remove("Voxtal.Def");
    std::filesystem::remove("other");
    EXPECT_TRUE(writeinfo("", 0));
    EXPECT_EQ(get("voxtal.def"), "\"\",0,0");
    std::filesystem::remove("voxtal.def");
    mkfifo("voxtal.def", 0666);
    EXPECT_FALSE(writeinfo("", 0)) << "never waits on a FIFO";
}

// Through a link of the user's, written in place only into a regular
// file; the settings file read at the start does not count as an input,
// a file read as one does, by any name.
TEST_F(Settings, WhatALinkAtTheSettingsFileLeadsTo)
{
    namespace fs = std::filesystem;
    struct lcase {
        const char* name;
        const char* target;  // what the link leads to, made as a file unless "dir" or ""
        bool ok;
        const char* cause;
    } cases[] = {
        {"a regular file", "shared.def", true, ""},
        {"no file", "gone.def", false, "it is a symbolic link that leads to no file"},
        {"a directory", "dir", false, "it is a symbolic link that leads to no regular file"},
        {"an input of the run", "IN.DTA", false, "it is a file this run reads (through a link or a second name)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("voxtal.def");
        std::string t = c.target;
        if (t == "dir")
            fs::create_directory(t);
        else if (t != "gone.def")
            put(t, "\"x\",0,1");
        fs::create_symlink(t, "voxtal.def");
        tforgetreads();
        if (t == "IN.DTA")
            tclose(topen("in.dta"));
        textbuf<31> path;
        int16_t page = 0;
        readinfo(path, page);
        EXPECT_EQ(writeinfo("", 0), c.ok);
        EXPECT_EQ(defcause(), c.cause);
        EXPECT_TRUE(fs::is_symlink("voxtal.def"));
        if (t != "dir" && t != "gone.def") {
            EXPECT_EQ(get(t), c.ok ? "\"\",0,0" : "\"x\",0,1");
        }
        EXPECT_FALSE(fs::exists("gone.def"));
    }
}

// voxtal.def linked to a shared settings file: every link on the way must
// be this user's or root's in a directory no other user may change, so a
// member of the team who puts a link in place of the shared file, or could
// swap the user's own link there, never has the record written over
// another file; the shared file itself is written, in a group directory
// too. Another user played for real.
TEST_F(Settings, ThroughAChainOfLinksOnlyWhatNoOtherUserCanRedirect)
{
    namespace fs = std::filesystem;
    if (geteuid() != 0)
        GTEST_SKIP() << "another user can be played only by root";
    const std::string reset = "\"\",0,0", old = "\"x\",0,1", strangers = std::to_string(testkit::stranger);
    struct ccase {
        const char* what;
        mode_t teammode;     // the shared directory, of root and the stranger's group
        bool strangerslink;  // the stranger puts a link to precious at the shared file's name
        bool userslink;      // the shared name is the user's own link to precious
        std::string cause;   // empty: the shared file written
    };
    const std::vector<ccase> cases = {
        {"the shared file in a group directory", 02775, false, false, ""},
        {"the shared file in a sticky directory", 01777, false, false, ""},
        {"a member's link in place of the shared file", 02775, true, false,
         "it is a symbolic link of another user's (uid " + strangers + ")"},
        {"a member's link in a sticky directory", 01777, true, false,
         "it is a symbolic link of another user's (uid " + strangers + ")"},
        {"the user's own link where members may swap it", 02775, false, true,
         "the group nogroup may write it, and the symbolic link voxtal.def is in it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);  // the stranger may reach what lies below
        fs::path home = dir / "home", team = dir / "team";
        fs::create_directories(home);
        fs::create_directories(team);
        ASSERT_EQ(chown(team.c_str(), 0, testkit::stranger), 0);
        ASSERT_EQ(chmod(team.c_str(), c.teammode), 0);
        put((home / "precious").string(), "precious");
        // In the sticky directory the stranger cannot replace the user's
        // file: the link there is one the stranger made first.
        if (c.userslink)
            fs::create_symlink(home / "precious", team / "voxtal.def");
        else if (!(c.strangerslink && (c.teammode & S_ISVTX)))
            put((team / "voxtal.def").string(), old);
        fs::create_symlink(team / "voxtal.def", home / "voxtal.def");
        if (c.strangerslink) {
            ASSERT_TRUE(testkit::asstranger([&] {
                return (unlink((team / "voxtal.def").c_str()) == 0 || errno == ENOENT) &&
                       symlink((home / "precious").c_str(), (team / "voxtal.def").c_str()) == 0;
            }));
        }
        fs::current_path(home);
        bool ok = writeinfo("", 0);
        fs::current_path(dir);
        EXPECT_EQ(testkit::readfile(home / "precious"), "precious");
        EXPECT_TRUE(fs::is_symlink(home / "voxtal.def"));
        if (c.cause.empty()) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(testkit::readfile(team / "voxtal.def"), reset);
            continue;
        }
        EXPECT_FALSE(ok);
        std::string cause(defcause());
        EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
        TearDown();
    }
}

// A record that cannot be written for want of room leaves the old one
// whole: under a file size limit the write fails at once (0), or once the
// file has grown past its old length; a new record that fits is written.
// voxtal.def linked to a shared file stays a link to it.
TEST_F(Settings, ARecordThatCannotBeWrittenKeepsTheOldOne)
{
    const std::string shortrec = "\"\",0,0", longrec = "\"current\",0,11";
    struct wcase {
        std::string old, path;
        int page;
        long fsize;
        bool written;
    } cases[] = {
        {longrec, "", 0, 0, false}, {shortrec, "current", 11, 0, false}, {shortrec, "current", 11, 10, false},
        {longrec, "", 0, 10, true}, {shortrec, "current", 11, 15, true},
    };
    for (bool linked : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE((linked ? "linked, old " : "old ") + c.old + ", limit " + std::to_string(c.fsize));
            SetUp();
            std::string at = "voxtal.def";
            if (linked) {
                std::filesystem::create_directory("shared");
                std::filesystem::create_symlink("shared/VOXTAL.DEF", "voxtal.def");
                at = "shared/VOXTAL.DEF";
            }
            put(at, c.old);
            auto r = faultkit::inchild([&] { _exit(writeinfo(c.path, c.page) ? 1 : 0); }, c.fsize);
            ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
            EXPECT_EQ(WEXITSTATUS(r.status), c.written ? 1 : 0) << "what writeinfo says";
            std::string rec = "\"" + c.path + "\",0," + std::to_string(c.page);
            EXPECT_EQ(get(at), c.written ? rec : c.old);
            EXPECT_EQ(std::filesystem::is_symlink("voxtal.def"), linked);
        }
    }
}

// The same on a file system that is full: a small tmpfs of its own,
// mounted in a private mount namespace where that is allowed. The new
// record is written over the old one's room, and a record never goes.
TEST_F(Settings, AFullFileSystemNeverEmptiesTheRecord)
{
    const std::string old = "\"\",0,0";
    std::filesystem::create_directory("small");
    pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "small", "tmpfs", 0, "size=64k") != 0 || chdir("small") != 0)
            _exit(77);
        testkit::writefile("voxtal.def", old);
        // Filled to the last block.
        int fd = open("filler", O_WRONLY | O_CREAT, 0600);
        std::string block(4096, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        while (write(fd, block.data(), 1) > 0) {
        }
        close(fd);
        bool ok = writeinfo("current", 11);
        std::string got = testkit::readfile("voxtal.def");
        _exit(got == "\"current\",0,11" && ok ? 0 : got == old && !ok ? 1 : 2);
    }
    int st = -1;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    if (WEXITSTATUS(st) == 77)
        GTEST_SKIP() << "no private mount namespace with a tmpfs here";
    EXPECT_LE(WEXITSTATUS(st), 1) << "the record is the new one or the old one, and writeinfo says which";
}

// Two runs rewriting it at once would interleave their records: a rewrite
// waits for the turn of the directory another run holds (saying so), and
// writes its record whole once that run gives it back.
TEST_F(Settings, ARewriteWaitsForTheDirectorysTurn)
{
    using testkit::waitforfile;
    const std::string old = "\"an older and longer record\",0,0";
    put("voxtal.def", old);
    pid_t holder = fork();
    if (holder == 0) {
        taketurn(".");
        put("held", "");
        waitforfile("go");
        _exit(0);
    }
    ASSERT_TRUE(waitforfile("held"));
    pid_t writer = fork();
    if (writer == 0) {
        setturnnotice([](std::string_view, bool waiting) {
            if (waiting)
                put("waits", "");
        });
        _exit(writeinfo("current", 11) ? 0 : 1);
    }
    EXPECT_TRUE(waitforfile("waits")) << "the rewrite said it waits";
    EXPECT_EQ(get("voxtal.def"), old) << "nothing written while the other run has the turn";
    put("go", "");
    int status = -1;
    waitpid(holder, &status, 0);
    waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(get("voxtal.def"), "\"current\",0,11");
}

}  // namespace
