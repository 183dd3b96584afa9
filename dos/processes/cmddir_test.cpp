// The commands of the installer's shell: each starts the program of its
// name in a target directory whatever bytes that directory's name holds.
#include "dos/processes/cmddir.h"

#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <sched.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "dos/files/fileseams.h"
#include "dos/files/privdir.h"
#include "dos/shared/sink.h"
#include "testkit/stranger.h"
#include "testkit/testdir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The installer's list, as it hands it over.
constexpr shellcmd cmdlist[] = {
    {"voxtal", "VOXTAL.EXE"}, {"VOXTAL", "VOXTAL.EXE"}, {"vxtladd", "VXTLADD.EXE"},   {"VXTLADD", "VXTLADD.EXE"},
    {"rizadi", "RIZADI.EXE"}, {"RIZADI", "RIZADI.EXE"}, {"davevezi", "DAVEVEZI.EXE"}, {"DAVEVEZI", "DAVEVEZI.EXE"},
};

class Commands : public InTempDir {
protected:
    std::string target, oldtmp, mounted;
    bool hadtmp = false;

    void SetUp() override
    {
        InTempDir::SetUp();
        const char* t = std::getenv("TMPDIR");
        hadtmp = t != nullptr;
        oldtmp = t ? t : "";
        fs::create_directory(dir / "tmp");
        setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        // Quotes, blanks, $, a backslash, a back-quote and a newline.
        target = (dir / "it's \"my\" $HOME \\ `x`\nVXTL").string();
        fs::create_directory(target);
    }
    void TearDown() override
    {
        rmcmddir();
        if (!mounted.empty())
            umount2(mounted.c_str(), MNT_DETACH);
        if (hadtmp)
            setenv("TMPDIR", oldtmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        InTempDir::TearDown();
    }

    // A program that prints its name and then each argument on a line.
    void program(const std::string& file, const std::string& says)
    {
        std::string p = target + "/" + file;
        std::ofstream(p) << "#!/bin/sh\nprintf '%s\\n' " << says << " \"$@\"\n";
        chmod(p.c_str(), 0755);
    }

    static std::vector<std::string> entries(const std::string& d)
    {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(d))
            v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }

    // What the command prints, run with args.
    static std::string run(const std::string& cmd, std::vector<std::string> args)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return "no pipe";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        std::vector<char*> argv{const_cast<char*>(cmd.c_str())};
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid;
        int rc = posix_spawn(&pid, cmd.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        close(fds[0]);
        if (rc != 0)
            return "not started";
        int st = 0;
        waitpid(pid, &st, 0);
        return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? out : out + "[failed]";
    }
};

TEST_F(Commands, EachStartsItsProgramInTheTarget)
{
    program("VOXTAL.EXE", "voxtal");
    program("VXTLADD.EXE", "vxtladd");
    program("RIZADI.EXE", "rizadi");
    program("davevezi.exe", "davevezi");  // an earlier copy's spelling
    std::vector<std::string> before = entries(target);
    std::string cmds = mkcmddir(target, cmdlist);
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(fs::path(cmds).parent_path(), dir / "tmp");
    EXPECT_EQ(entries(target), before) << "the target gained a file";

    const struct {
        const char* command;
        const char* says;
    } cases[] = {
        {"voxtal", "voxtal"}, {"VOXTAL", "voxtal"}, {"vxtladd", "vxtladd"},   {"VXTLADD", "vxtladd"},
        {"rizadi", "rizadi"}, {"RIZADI", "rizadi"}, {"davevezi", "davevezi"}, {"DAVEVEZI", "davevezi"},
    };
    std::vector<std::string> names;
    for (const auto& c : cases) {
        names.push_back(c.command);
        EXPECT_EQ(run(cmds + "/" + c.command, {"a b", "$HOME", "'", ""}), std::string(c.says) + "\na b\n$HOME\n'\n\n")
            << c.command;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(entries(cmds), names);
}

TEST_F(Commands, PrivateAndRemoved)
{
    program("VOXTAL.EXE", "voxtal");
    mode_t old = umask(0177);  // would take the execute bit of a new file
    std::string cmds = mkcmddir(target, cmdlist);
    umask(old);
    ASSERT_FALSE(cmds.empty());
    struct stat st {};
    ASSERT_EQ(stat(cmds.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    for (const auto& e : fs::directory_iterator(cmds)) {
        ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << e.path();
        EXPECT_EQ(st.st_mode & 07777, 0700u) << e.path();
    }
    EXPECT_EQ(run(cmds + "/voxtal", {}), "voxtal\n");

    rmcmddir();
    EXPECT_FALSE(fs::exists(cmds));
    EXPECT_TRUE(entries(dir / "tmp").empty());
    rmcmddir();  // once gone, nothing more happens
    EXPECT_TRUE(fs::exists(target + "/VOXTAL.EXE"));

    // A second directory replaces the first.
    std::string first = mkcmddir(target, cmdlist), second = mkcmddir(target, cmdlist);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second + "/voxtal"));
}

// Many systems mount /tmp noexec, where no command could run: such a
// TMPDIR is passed over for /tmp.
TEST_F(Commands, NoexecTmpdirPassedOver)
{
    std::string noexec = (dir / "noexec").string();
    fs::create_directory(noexec);
    if (mount("tmpfs", noexec.c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0)
        GTEST_SKIP() << "no noexec file system can be mounted here";
    mounted = noexec;
    setenv("TMPDIR", noexec.c_str(), 1);
    program("VOXTAL.EXE", "voxtal");
    std::string cmds = mkcmddir(target, cmdlist);
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.rfind("/tmp/voxtal-cmds.", 0), 0u) << cmds;
    EXPECT_EQ(run(cmds + "/voxtal", {"x"}), "voxtal\nx\n");
    EXPECT_TRUE(entries(noexec).empty()) << "a directory was left on the noexec file system";
}

TEST_F(Commands, RelativeTmpdirFallsBackToTmp)
{
    // TMPDIR not absolute: the commands go under /tmp instead.
    setenv("TMPDIR", "relative", 1);
    std::string cmds = mkcmddir(target, cmdlist);
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.rfind("/tmp/voxtal-cmds.", 0), 0u) << cmds;
    rmcmddir();
    EXPECT_FALSE(fs::exists(cmds));
}

using testkit::asstranger;
using testkit::stranger;

// A TMPDIR others may write without the sticky bit lets them rename the
// directory made there and put theirs in its place; one of another user's
// own the same. Either is passed over for /tmp; a sticky one of root's, or
// one of this user's only this user may write, is taken.
TEST_F(Commands, SharedTmpdirWithoutStickyPassedOver)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another user can be played only by root";
    program("VOXTAL.EXE", "voxtal");
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);  // the stranger may reach what lies below
    // The group of a case is the owner's, or the stranger's (one that is
    // not the user's own private group).
    const struct {
        mode_t mode;
        uid_t owner;
        bool strangersgroup;
        bool taken;
    } cases[] = {
        {0777, 0, false, false},         {0770, 0, true, false},  {0755, stranger, false, false},
        {01777, stranger, false, false}, {01777, 0, false, true}, {01770, 0, true, true},
        {0755, 0, false, true},          {0700, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " of uid " + std::to_string(c.owner));
        fs::path shared = dir / ("shared" + std::to_string(c.mode) + "-" + std::to_string(c.owner));
        fs::create_directory(shared);
        ASSERT_EQ(chmod(shared.c_str(), c.mode), 0);
        ASSERT_EQ(chown(shared.c_str(), c.owner, c.strangersgroup ? stranger : c.owner), 0);
        if ((c.mode & 0002) && !(c.mode & S_ISVTX)) {
            // The stranger may indeed write there.
            EXPECT_TRUE(asstranger([&] { return mkdir((shared / "theirs").c_str(), 0777) == 0; }));
            fs::remove(shared / "theirs");
        }
        setenv("TMPDIR", shared.c_str(), 1);
        std::string cmds = mkcmddir(target, cmdlist);
        ASSERT_FALSE(cmds.empty());
        EXPECT_EQ(fs::path(cmds).parent_path() == shared, c.taken) << cmds;
        if (!c.taken) {
            EXPECT_EQ(cmds.rfind("/tmp/voxtal-cmds.", 0), 0u) << cmds;
        }
        EXPECT_EQ(run(cmds + "/voxtal", {}), "voxtal\n");
        rmcmddir();
        EXPECT_FALSE(fs::exists(cmds));
        EXPECT_TRUE(entries(shared).empty());
    }

    // A safe TMPDIR inside a shared one: the stranger could move it away
    // and put one of theirs under its path.
    fs::path outer = dir / "outer", inner = outer / "inner";
    fs::create_directories(inner);
    ASSERT_EQ(chmod(outer.c_str(), 0777), 0);
    ASSERT_EQ(chmod(inner.c_str(), 0755), 0);
    EXPECT_TRUE(asstranger([&] { return rename(inner.c_str(), (outer / "moved").c_str()) == 0; }));
    ASSERT_EQ(rename((outer / "moved").c_str(), inner.c_str()), 0);
    setenv("TMPDIR", inner.c_str(), 1);
    std::string cmds = mkcmddir(target, cmdlist);
    EXPECT_EQ(cmds.rfind("/tmp/voxtal-cmds.", 0), 0u) << cmds;
    rmcmddir();
    EXPECT_TRUE(entries(inner).empty());
}

// A TMPDIR reached through a link is named by where the link led, so that
// PATH names the directory judged, whatever becomes of the link; one
// through another user's link, which they may point elsewhere, is passed
// over for /tmp.
TEST_F(Commands, TmpdirThroughALinkNamedByWhereItLed)
{
    program("VOXTAL.EXE", "voxtal");
    bool root = geteuid() == 0;
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);  // the stranger may reach what lies below
    fs::path safe = dir / "safe", sticky = dir / "sticky";
    fs::create_directories(safe);
    fs::create_directories(sticky);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    const struct {
        const char* what;
        fs::path link;
        bool strangers;
    } cases[] = {
        {"the user's own link", dir / "mine", false},
        {"the user's own link in a sticky directory", sticky / "mine", false},
        {"another user's link in a sticky directory", sticky / "ann", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.strangers && !root) {
            std::cout << "skipped: " << c.what << ": another user can be played only by root\n";
            continue;
        }
        auto link = [&] { return symlink(safe.c_str(), c.link.c_str()) == 0; };
        ASSERT_TRUE(c.strangers ? testkit::asstranger(link) : link());
        setenv("TMPDIR", c.link.c_str(), 1);
        std::string cmds = mkcmddir(target, cmdlist);
        ASSERT_FALSE(cmds.empty());
        if (c.strangers)
            EXPECT_EQ(cmds.rfind("/tmp/voxtal-cmds.", 0), 0u) << cmds;
        else
            EXPECT_EQ(fs::path(cmds).parent_path(), fs::canonical(safe)) << cmds;
        rmcmddir();
        EXPECT_TRUE(entries(safe).empty());
    }
}

// The swap itself, between the making of the directory and its first
// opening: another user's directory (mode 0777) at the name is never
// taken, nothing is written into it, and it is left as it is.
fs::path swapped;
void swapin(const char* path)
{
    if (!swapped.empty())
        return;
    swapped = path;
    fs::rename(path, std::string(path) + ".moved");
    mkdir(path, 0777);
    chmod(path, 0777);
    [[maybe_unused]] int r = chown(path, stranger, stranger);
}

TEST_F(Commands, DirectorySwappedAfterItsMakingIsNotUsed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's directory can be made only by root";
    program("VOXTAL.EXE", "voxtal");
    swapped.clear();
    setprivdirhook(swapin);
    std::string cmds = mkcmddir(target, cmdlist);
    setprivdirhook(nullptr);
    ASSERT_FALSE(swapped.empty());
    EXPECT_EQ(swapped.parent_path(), dir / "tmp");
    ASSERT_FALSE(cmds.empty());
    EXPECT_NE(fs::path(cmds), swapped);
    EXPECT_EQ(cmds.rfind("/tmp/voxtal-cmds.", 0), 0u) << cmds;
    struct stat st {};
    ASSERT_EQ(lstat(swapped.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, stranger);
    EXPECT_EQ(st.st_mode & 07777, 0777u) << "the stranger's directory was changed";
    EXPECT_TRUE(entries(swapped).empty()) << "commands written into the stranger's directory";
    rmcmddir();
    EXPECT_TRUE(fs::exists(swapped));
}

// The directory itself: made mode 0700 whatever the umask, checked through
// its descriptor, removed through it even once its path has moved.
TEST(Privdir, UsedThroughItsDescriptor)
{
    fs::path base = testkit::maketempdir("vxpriv");
    ASSERT_FALSE(base.empty());
    const char* old = std::getenv("TMPDIR");
    std::string oldtmp = old ? old : "";
    setenv("TMPDIR", base.c_str(), 1);
    mode_t mask = umask(0777);
    privdir d;
    bool made = mkprivdir("probe", false, &d);
    umask(mask);
    if (old)
        setenv("TMPDIR", oldtmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    ASSERT_TRUE(made);
    EXPECT_EQ(fs::path(d.path).parent_path(), base);
    EXPECT_TRUE(privok(d.fd));
    struct stat st {};
    ASSERT_EQ(stat(d.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    int f = openat(d.fd, "x", O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(f, 0);
    close(f);
    EXPECT_TRUE(fs::exists(d.path + "/x"));
    unlinkat(d.fd, "x", 0);
    EXPECT_TRUE(rmprivdir(&d));
    EXPECT_EQ(d.fd, -1);
    EXPECT_TRUE(fs::is_empty(base));
    EXPECT_TRUE(rmprivdir(&d));  // once gone, nothing more happens
    fs::remove(base);
}

// With every temporary directory noexec and no XDG_RUNTIME_DIR, the
// commands go to a private directory under the cache directory, so that
// "type voxtal" still works. In a mount namespace of a child's own, /tmp
// is noexec and the target and the cache are on a file system of the
// child's alone.
TEST_F(Commands, AllTmpNoexecFallsBackToTheCache)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/mnt", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0 ||
            mount("tmpfs", "/tmp", "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV, "size=1m,mode=1777") != 0)
            _exit(77);
        unsetenv("TMPDIR");
        unsetenv("XDG_RUNTIME_DIR");
        setenv("XDG_CACHE_HOME", "/mnt/cache", 1);
        target = "/mnt/VXTL";
        fs::create_directory(target);
        program("VOXTAL.EXE", "voxtal");
        std::string cmds = mkcmddir(target, cmdlist);
        std::string said = cmds.empty() ? "none" : cmds + "\n" + run(cmds + "/voxtal", {"x"});
        writeall(fds[1], said.data(), said.size());
        _exit(0);
    }
    close(fds[1]);
    std::string said;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        said.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (WIFEXITED(st) && WEXITSTATUS(st) == 77)
        GTEST_SKIP() << "no mount namespace of its own here";
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(said.rfind("/mnt/cache/voxtal-cmds.", 0), 0u) << said;
    EXPECT_NE(said.find("\nvoxtal\nx\n"), std::string::npos) << said;
}

}  // namespace
