// A file put in place is durable before the layer says it is: synced,
// renamed, its directory synced, in that order, whichever way it was made
// (a text output by its DOS name or by host path, a binary file unnamed or
// named, over an old file or not); a directory made is synced with the one
// it is made in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "dos/files/binfile.h"
#include "dos/processes/failnote.h"
#include "dos/files/fileseams.h"
#include "dos/files/newfile.h"
#include "dos/files/textfile.h"
#include "testkit/files.h"
#include "testkit/placelog.h"
#include "testkit/stranger.h"
#include "testkit/testdir.h"

namespace {

namespace fs = std::filesystem;
using testkit::readfile;
using testkit::writefile;

class NewFile : public InTempDir {
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        drvreset();
    }
    void TearDown() override
    {
        setnamednew(false);
        setplacewatch(nullptr);
        tcloseall();
        InTempDir::TearDown();
    }
};

// A text output written, synced by its writer or only closed, then put in
// place by rename.
bool textout(bool synced, const std::function<bool(const std::string&)>& rename)
{
    std::string name;
    tfile* f = tcreateunique(&name);
    bool ok = f && tputs(f, "new\n") && (!synced || tsync(f));
    ok = tclose(f) && ok;
    return ok && rename(name);
}

bool binout(bool named)
{
    setnamednew(named);
    newfile f;
    bool ok = bincreate("OUT.TXT", &f) == 0 && binwrite(f.fd, "new\r\n", 5) == 5;
    if (!ok) {
        rollbacknew(&f);
        return false;
    }
    return commitnew(&f) == 0;
}

TEST_F(NewFile, EachFilePutInPlaceIsSyncedThenRenamedThenItsDirectorySynced)
{
    struct pcase {
        const char* name;
        std::function<bool()> put;
    } cases[] = {
        {"text, by DOS name", [] { return textout(true, [](const std::string& n) { return trename(n, "OUT.TXT"); }); }},
        {"text, by host path",
         [] { return textout(true, [](const std::string& n) { return trenamehost(n, "OUT.TXT"); }); }},
        {"text, closed unsynced",
         [] { return textout(false, [](const std::string& n) { return trename(n, "OUT.TXT"); }); }},
        {"binary, unnamed until complete", [] { return binout(false); }},
        {"binary, named from the start", [] { return binout(true); }},
    };
    for (const pcase& c : cases) {
        for (bool old : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (old ? ", over an old file" : ", new"));
            fs::remove("OUT.TXT");
            if (old)
                writefile("OUT.TXT", "old\r\n");
            std::string why;
            {
                testkit::watchplaces watch;
                ASSERT_TRUE(c.put());
                EXPECT_TRUE(testkit::renamedto(testkit::placelog(), "OUT.TXT"));
                why = testkit::undurable(testkit::placelog());
            }
            EXPECT_EQ(why, "");
            EXPECT_EQ(readfile("OUT.TXT"), "new\r\n");
        }
    }
}

TEST_F(NewFile, ADirectoryMadeIsSyncedWithItsParent)
{
    fs::create_directory("up");
    testkit::watchplaces watch;
    ASSERT_TRUE(makedir("up/made", 0777));
    EXPECT_TRUE(testkit::dirsynced(testkit::placelog(), "up/made"));
    EXPECT_TRUE(testkit::dirsynced(testkit::placelog(), "up"));
}

TEST_F(NewFile, AFileWrittenInPlaceIsSyncedWithItsDirectory)
{
    fs::create_directory("sub");
    writefile("sub/def", "in place");
    testkit::watchplaces watch;
    ASSERT_TRUE(syncplaced("sub/def"));
    struct stat st {};
    ASSERT_EQ(stat("sub/def", &st), 0);
    bool synced = false;
    for (const testkit::placestep& p : testkit::placelog())
        synced |= p.step == 's' && p.ino == st.st_ino && p.dev == st.st_dev;
    EXPECT_TRUE(synced);
    EXPECT_TRUE(testkit::dirsynced(testkit::placelog(), "sub"));
}

}  // namespace

namespace {

// The owner and group of a file that a run replaces: kept where the
// system allows (any for the superuser, a group of the user's own for a
// user), and where it cannot keep the group, one line says so.
TEST(NewFileOwner, AReplacedFileKeepsItsOwnerAndGroupWhereItMay)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user and group needs root";
    constexpr gid_t team = 4242;  // a group of the player's, not its own
    struct ocase {
        const char* name;
        bool asplayer;  // run as uid 65534 in the team, else as root
        uid_t uid;      // the old file's owner and group
        gid_t gid;
        uid_t wantuid;  // the new file's
        gid_t wantgid;
        bool noted;
    } cases[] = {
        {"root replaces another user's file", false, testkit::stranger, testkit::stranger, testkit::stranger,
         testkit::stranger, false},
        {"a user replaces root's file of a group of the user's", true, 0, team, testkit::stranger, team, false},
        {"a user replaces root's file of a group not the user's", true, 0, 0, testkit::stranger, testkit::stranger,
         true},
    };
    for (const ocase& c : cases) {
        for (bool text : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (text ? ", text" : ", binary"));
            // A directory the player can reach and write.
            testkit::tempdir d("vxowner", "/tmp");
            ASSERT_FALSE(d.path.empty());
            ASSERT_EQ(chmod(d.path.c_str(), 0777), 0);
            fs::path old = d.path / "OUT.TXT";
            writefile(old, "old\r\n");
            ASSERT_EQ(chown(old.c_str(), c.uid, c.gid), 0);
            ASSERT_EQ(chmod(old.c_str(), 0666), 0);
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                if (c.asplayer &&
                    (setgroups(1, &team) != 0 || setgid(testkit::stranger) != 0 || setuid(testkit::stranger) != 0))
                    _exit(2);
                if (chdir(d.path.c_str()) != 0)
                    _exit(3);
                drvreset();
                bool ok =
                    text ? textout(true, [](const std::string& n) { return trename(n, "OUT.TXT"); }) : binout(false);
                setnotename("vxtest");
                setnotefd(fds[1]);
                writenotes();
                _exit(ok ? 0 : 1);
            }
            close(fds[1]);
            std::string said;
            char buf[512];
            for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
                said.append(buf, static_cast<std::size_t>(n));
            close(fds[0]);
            int st = 0;
            waitpid(pid, &st, 0);
            ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
            struct stat now {};
            ASSERT_EQ(lstat(old.c_str(), &now), 0);
            EXPECT_EQ(readfile(old), "new\r\n");
            EXPECT_EQ(now.st_uid, c.wantuid);
            EXPECT_EQ(now.st_gid, c.wantgid);
            EXPECT_EQ(said,
                      c.noted ? "vxtest: could not keep group 0: " + old.string() + ": Operation not permitted\n" : "");
        }
    }
}

}  // namespace

namespace {

// In a sticky directory another user's file or link at a name can't be
// renamed over: it is kept from the start, before any work, as a
// read-only file is; the user's own, or any in a directory without the
// sticky bit, may be replaced.
TEST(NewFileOwner, AnotherUsersEntryInAStickyDirectoryIsKept)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's entry for the user to meet needs root";
    struct scase {
        const char* name;
        mode_t dirmode;
        bool link;       // the entry is a symbolic link (to a file of root's)
        bool strangers;  // the entry belongs to the player
        bool kept;
    } cases[] = {
        {"root's file, sticky", 01777, false, false, true},
        {"root's link, sticky", 01777, true, false, true},
        {"the user's own file, sticky", 01777, false, true, false},
        {"root's file, not sticky", 0777, false, false, false},
    };
    for (const scase& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::tempdir d("vxsticky", "/tmp");
        ASSERT_FALSE(d.path.empty());
        ASSERT_EQ(chmod(d.path.c_str(), c.dirmode), 0);
        fs::path at = d.path / "OUT.TXT";
        writefile(d.path / "target", "root's\r\n");
        ASSERT_EQ(chmod((d.path / "target").c_str(), 0666), 0);
        if (c.link)
            fs::create_symlink(d.path / "target", at);
        else
            writefile(at, "old\r\n");
        if (!c.link) {
            ASSERT_EQ(chmod(at.c_str(), 0666), 0);
        }
        if (c.strangers) {
            ASSERT_EQ(lchown(at.c_str(), testkit::stranger, testkit::stranger), 0);
        }
        bool kept = c.kept;
        EXPECT_TRUE(testkit::asstranger([&] {
            if (chdir(d.path.c_str()) != 0)
                return false;
            drvreset();
            errno = 0;
            bool text = tkeepsname("OUT.TXT");
            int why = tlasterror();
            newfile f;
            int held = bincreate("OUT.TXT", &f);
            int binwhy = errno;
            rollbacknew(&f);
            return text == kept && (held != 0) == kept && (!kept || (why == EPERM && binwhy == EPERM));
        }));
    }
}

}  // namespace
