// The commands of the installer's shell: each starts the program of its
// name in a target directory whatever bytes that directory's name holds.
#include "dos/cmddir.h"

#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/testdir.h"

// Makes the command directory for a target with an awkward name, runs the scripts in it and
// compares their output and the directory listings. The fixture points TMPDIR into the test's own
// directory and removes what mkcmddir made, since both the environment and the remembered
// directory outlive a single test. Each test places small shell programs in the target when it
// needs something to run, then calls mkcmddir.
extern char** environ;

namespace fs = std::filesystem;

namespace {

class Commands : public InTempDir {
protected:
    // Stays empty unless a test mounts a file system; TearDown detaches whatever is named here.
    std::string target, oldtmp, mounted;
    // Tells an unset TMPDIR from one set to an empty string, so that TearDown restores the right
    // one.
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
        // Comes first, while the directory's surroundings still exist; it also clears the path
        // mkcmddir remembers, which the next test would otherwise inherit.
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
        // printf repeats its format for each argument, so every argument ends up on its own line
        // and an empty one gives an empty line.
        std::ofstream(p) << "#!/bin/sh\nprintf '%s\\n' " << says << " \"$@\"\n";
        chmod(p.c_str(), 0755);
    }

    static std::vector<std::string> entries(const std::string& d)
    {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(d))
            v.push_back(e.path().filename().string());
        // directory_iterator promises no order, so listings are sorted before they are compared.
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
        // The command is started directly, with no shell between: the arguments arrive byte for
        // byte, and only the script's own quoting is tested.
        std::vector<char*> argv{const_cast<char*>(cmd.c_str())};
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid;
        int rc = posix_spawn(&pid, cmd.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        // The parent's write end must go before the loop below, or read would never see the end of
        // the output.
        close(fds[1]);
        std::string out;
        char buf[256];
        ssize_t n;
        // Reads to the end before waiting, so a child with much output can't block on a full pipe.
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        close(fds[0]);
        // With no child started, pid is not set and there is nothing to wait for.
        if (rc != 0)
            return "not started";
        int st = 0;
        waitpid(pid, &st, 0);
        // The added mark makes a failed command differ from the expected text even when its output
        // was right.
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
    std::string cmds = mkcmddir(target);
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
        // For voxtal the expected text is the name, then a b, $HOME, a single quote and an empty
        // line: the last argument is empty, hence the two newlines at the end.
        EXPECT_EQ(run(cmds + "/" + c.command, {"a b", "$HOME", "'", ""}), std::string(c.says) + "\na b\n$HOME\n'\n\n")
            << c.command;
    }
    std::sort(names.begin(), names.end());
    // Compares the whole listing, so an extra file fails as well as a missing one.
    EXPECT_EQ(entries(cmds), names);
}

TEST_F(Commands, PrivateAndRemoved)
{
    program("VOXTAL.EXE", "voxtal");
    // Opening with mode 0700 under this mask gives 0600; the fchmod in writecmd brings back 0700.
    mode_t old = umask(0177);  // would take the execute bit of a new file
    std::string cmds = mkcmddir(target);
    // Restored before the first ASSERT, which could leave the test with the mask still set for the
    // whole process.
    umask(old);
    ASSERT_FALSE(cmds.empty());
    struct stat st {};
    ASSERT_EQ(stat(cmds.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    for (const auto& e : fs::directory_iterator(cmds)) {
        // lstat rather than stat, so that a link would show as a link and not as the file it leads
        // to.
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
    std::string first = mkcmddir(target), second = mkcmddir(target);
    // mkcmddir calls rmcmddir before it makes anything, so the first path is already gone here;
    // TearDown removes the second.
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
    // Noted at once, so that TearDown detaches the mount even if an ASSERT below ends the test.
    mounted = noexec;
    setenv("TMPDIR", noexec.c_str(), 1);
    program("VOXTAL.EXE", "voxtal");
    std::string cmds = mkcmddir(target);
    ASSERT_FALSE(cmds.empty());
    // rfind from position 0 matches only at the start, so this tests the prefix; the rest of the
    // name varies.
    EXPECT_EQ(cmds.rfind("/tmp/voxtal-cmds.", 0), 0u) << cmds;
    EXPECT_EQ(run(cmds + "/voxtal", {"x"}), "voxtal\nx\n");
    EXPECT_TRUE(entries(noexec).empty()) << "a directory was left on the noexec file system";
}

TEST_F(Commands, RelativeTmpdirFallsBackToTmp)
{
    // TMPDIR not absolute: the commands go under /tmp instead.
    setenv("TMPDIR", "relative", 1);
    std::string cmds = mkcmddir(target);
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.rfind("/tmp/voxtal-cmds.", 0), 0u) << cmds;
    // This directory lies outside the test's own, so its removal is checked here; the call in
    // TearDown then finds nothing to do.
    rmcmddir();
    EXPECT_FALSE(fs::exists(cmds));
}

}  // namespace
