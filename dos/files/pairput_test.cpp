#include "dos/files/pairput.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "dos/files/binfile.h"
#include "dos/files/fileseams.h"
#include "dos/files/scratch.h"
#include "dos/files/textfile.h"
#include "dos/processes/signals.h"
#include "dos/seams/resetseams.h"
#include "testkit/testdir.h"

namespace {

using strings = std::vector<std::string>;

class PairPut : public InTempDir {
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        resetseams();
        setturnnotice(nullptr);
    }
};

// The status of f run in a forked child; 0 when it returns.
int forked(const std::function<void()>& f)
{
    pid_t pid = fork();
    if (pid == 0) {
        f();
        _exit(0);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

bool killedby(int status, int sig) { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }

// A complete scratch file in the current directory holding text, made
// under the turn when the caller holds it.
std::string scratchwith(const std::string& text)
{
    std::string name;
    tfile* f = tcreateunique(&name);
    if (!f)
        return "";
    tputs(f, text);
    tclose(f);
    return name;
}

std::vector<pairpart> newpair(const std::string& tag)
{
    return {{scratchwith(tag + " a"), "a"}, {scratchwith(tag + " b"), "b"}};
}

bool anyscratch()
{
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (isscratchname(e.path().filename().string()))
            return true;
    return false;
}

bool yes() { return true; }

using testkit::waitforfile;

TEST_F(PairPut, PutsEveryPartInPlaceAndLeavesNothingElse)
{
    struct pcase {
        const char* what;
        bool olda, oldb;
    } cases[] = {
        {"no pair before", false, false},
        {"an old pair", true, true},
        {"an old a alone", true, false},
    };
    for (const auto& c : cases) {
        SetUp();
        if (c.olda) {
            put("a", "old a");
            chmod("a", 0640);
        }
        if (c.oldb)
            put("b", "old b");
        // A link at a name is replaced, never followed.
        put("elsewhere", "kept");
        if (!c.oldb) {
            ASSERT_EQ(symlink("elsewhere", "b"), 0);
        }
        ASSERT_TRUE(taketurn("."));
        std::vector<pairpart> parts = newpair("new");
        ASSERT_EQ(putpair(".", parts, yes), putres::put) << c.what;
        giveturn(".");
        EXPECT_EQ(get("a"), "new a") << c.what;
        EXPECT_EQ(get("b"), "new b") << c.what;
        EXPECT_EQ(get("elsewhere"), "kept") << c.what;
        EXPECT_EQ(names(), (strings{"a", "b", "elsewhere"})) << c.what << ": no scratch file, no record";
        struct stat st;
        stat("a", &st);
        EXPECT_EQ(st.st_mode & 0777, c.olda ? 0640u : 0666u & ~testkit::currentumask()) << c.what;
    }
}

TEST_F(PairPut, ARefusedOrFailedCommitLeavesTheOldPair)
{
    // What happens at the instant between the two renames, or before the
    // first: each is a name taken from under the commit.
    struct fcase {
        const char* what;
        bool oldb;
        int step;  // -1: refused by the check
    } cases[] = {
        {"refused by the check made again", true, -1},
        {"a directory made at the second name, none there before", false, 1},
        {"the second name's file swapped for a directory", true, 1},
        {"a directory made at the first name before its rename", true, 0},
    };
    static int at;
    static bool first;
    for (const auto& c : cases) {
        SetUp();
        put("a", "old a");
        if (c.oldb)
            put("b", "old b");
        at = c.step;
        first = c.step == 0;
        setpairhook([](int step) {
            if (step != at)
                return;
            const char* n = first ? "a" : "b";
            rename(n, "moved");
            mkdir(n, 0700);
        });
        ASSERT_TRUE(taketurn("."));
        std::vector<pairpart> parts = newpair("new");
        putres r = putpair(".", parts, [&] { return c.step >= 0; });
        EXPECT_EQ(r, c.step < 0 ? putres::refused : putres::failed) << c.what;
        for (const pairpart& p : parts)
            tdiscard(p.scratch);
        giveturn(".");
        if (c.step != 0) {
            EXPECT_EQ(get("a"), "old a") << c.what;
        }
        if (c.step < 0) {
            EXPECT_EQ(get("b"), "old b") << c.what;
        }
        EXPECT_FALSE(anyscratch()) << c.what << ": the scratch files its caller removed, and the record";
        setpairhook(nullptr);
    }
}

TEST_F(PairPut, ASignalBetweenTheRenamesWaitsForTheCommit)
{
    put("a", "old a");
    put("b", "old b");
    int status = forked([] {
        catchends();
        taketurn(".");
        std::vector<pairpart> parts = newpair("new");
        setpairhook([](int step) {
            if (step == 1)
                kill(getpid(), SIGTERM);
        });
        putpair(".", parts, yes);
        _exit(3);
    });
    EXPECT_TRUE(killedby(status, SIGTERM)) << status;
    EXPECT_EQ(get("a"), "new a");
    EXPECT_EQ(get("b"), "new b");
    EXPECT_EQ(names(), (strings{"a", "b"}));
}

TEST_F(PairPut, AKillAnywhereIsFinishedOrUndoneByTheNextTurn)
{
    // step -1: killed while the files are written, before the commit.
    struct kcase {
        int step;
        bool old;
        const char *a, *b;  // what the next turn leaves
    } cases[] = {
        {-1, true, "old a", "old b"}, {-1, false, "", ""},         {0, true, "new a", "new b"},
        {0, false, "new a", "new b"}, {1, true, "new a", "new b"}, {1, false, "new a", "new b"},
        {2, true, "new a", "new b"},
    };
    static int at;
    for (const auto& c : cases) {
        SetUp();
        if (c.old) {
            put("a", "old a");
            put("b", "old b");
        }
        at = c.step;
        int status = forked([] {
            taketurn(".");
            std::vector<pairpart> parts = newpair("new");
            if (at < 0)
                raise(SIGKILL);
            setpairhook([](int step) {
                if (step == at)
                    raise(SIGKILL);
            });
            putpair(".", parts, yes);
        });
        std::string what = "killed at step " + std::to_string(c.step) + (c.old ? " over an old pair" : "");
        ASSERT_TRUE(killedby(status, SIGKILL)) << what;
        EXPECT_TRUE(anyscratch()) << what << ": the kill left its files";
        if (c.step == 1 && c.old) {
            EXPECT_EQ(get("b"), "old b") << what << ": cut between the renames";
        }
        ASSERT_TRUE(taketurn("."));
        giveturn(".");
        EXPECT_EQ(get("a"), c.a) << what;
        EXPECT_EQ(get("b"), c.b) << what;
        EXPECT_FALSE(anyscratch()) << what;
    }
}

TEST_F(PairPut, TheNextTurnRemovesOnlyWhatARecordNames)
{
    // A killed run's scratch file and its record, beside files that only
    // look like them.
    int status = forked([] {
        taketurn(".");
        scratchwith("half made");
        raise(SIGKILL);
    });
    ASSERT_TRUE(killedby(status, SIGKILL));
    put("vxabc123", "a file of the user's named like a scratch file");
    put("keep", "kept");
    ASSERT_EQ(link("keep", "vxlink01"), 0);
    ASSERT_EQ(symlink("keep", "vxsym001"), 0);
    // A record of the program's own form naming them: not a file of one
    // link, so none of the program's.
    put("vxrec001", "vx scratch record 1\nn/vxabc123/\n");
    ASSERT_EQ(link("vxrec001", "vxrec002"), 0);
    // One file of one link naming files that are not scratch files of this
    // program's: a second link, a symbolic link.
    put("vxrec003", "vx scratch record 1\nn/vxlink01/\nn/vxsym001/\nn/keep/\n");
    ASSERT_TRUE(taketurn("."));
    giveturn(".");
    EXPECT_EQ(names(), (strings{"keep", "vxabc123", "vxlink01", "vxrec001", "vxrec002", "vxsym001"}));
    EXPECT_EQ(get("keep"), "kept");
}

TEST_F(PairPut, AnExitWithTheTurnHeldLeavesNothing)
{
    int status = forked([] {
        taketurn(".");
        scratchwith("never put in place");
        std::exit(1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(names().empty()) << names().front();
}

TEST_F(PairPut, RunsTakeTurnsAndAWaitSaysSo)
{
    // A holds the turn until told; B waits for it, saying so, and gets it
    // once A gives it back; C, waiting too, ends at Ctrl-C.
    pid_t a = fork();
    if (a == 0) {
        taketurn(".");
        taketurn(".");
        giveturn(".");  // held twice, given once: still held
        put("held", "");
        waitforfile("go");
        giveturn(".");
        _exit(0);
    }
    ASSERT_TRUE(waitforfile("held"));
    pid_t b = fork();
    if (b == 0) {
        setturnnotice([](std::string_view, bool waiting) { put(waiting ? "b waits" : "b got it", ""); });
        taketurn(".");
        put("b has it", "");
        _exit(0);
    }
    pid_t c = fork();
    if (c == 0) {
        catchends();
        setturnnotice([](std::string_view, bool waiting) {
            if (waiting)
                put("c waits", "");
        });
        taketurn(".");
        _exit(0);
    }
    ASSERT_TRUE(waitforfile("b waits"));
    ASSERT_TRUE(waitforfile("c waits"));
    EXPECT_FALSE(exists("b has it"));
    kill(c, SIGINT);
    int status = -1;
    waitpid(c, &status, 0);
    EXPECT_TRUE(killedby(status, SIGINT)) << status;
    put("go", "");
    waitpid(a, &status, 0);
    waitpid(b, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(exists("b got it"));
    EXPECT_TRUE(exists("b has it"));
}

}  // namespace
