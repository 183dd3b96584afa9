#include "dos/progstart.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "dos/process.h"
#include "dos/processseams.h"
#include "dos/terminalseams.h"
#include "dos/testdir.h"

namespace {

class Progstart : public InTempDir {
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        memconsole();
        runinprocess();
        clearstarted();
    }
    static void script(const std::string& name, bool exec)
    {
        put(name, "#!/bin/sh\necho started\n");
        // Without exec the file exists but lacks the execute bit, so the failure comes from its
        // permissions and not from the lookup.
        std::filesystem::permissions(name, exec ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
    }
};

TEST_F(Progstart, FoundInAnyCaseInTheCurrentDirectory)
{
    script("VOXTAL.EXE", true);
    try {
        startprog("voxtal.exe", "voxtal.exe");
        FAIL() << "start returned";
    } catch (const programend& e) {
        EXPECT_EQ(e.status, 0);
        EXPECT_FALSE(e.inputended);
    }
    EXPECT_EQ(startedprog(), "VOXTAL.EXE");
}

// A start that fails returns, with nothing started.
TEST_F(Progstart, FailedStarts)
{
    auto fails = [](const char* name, const char* why) {
        EXPECT_NO_THROW(startprog(name, "voxtal.exe")) << why;
        EXPECT_EQ(startedprog(), "") << why;
    };
    fails("voxtal.exe", "missing");
    script("voxtal.exe", false);
    fails("voxtal.exe", "not executable");
    // The name must be free before the directory is made: create_directory reports an error if a
    // regular file holds it.
    std::filesystem::remove("voxtal.exe");
    std::filesystem::create_directory("voxtal.exe");
    fails("voxtal.exe", "a directory");
    std::filesystem::create_directory("sub");
    script("sub/voxtal.exe", true);
    fails("sub/voxtal.exe", "only the current directory");
}

// Without the stand-ins the memory console ends and starts for real, as
// the programs do: in a forked child, its standard output on a pipe.
struct childend {
    // Stays -1 when the pipe can't be made; WIFEXITED is false for that value in glibc, so the
    // caller's check fails.
    int status = -1;
    std::string out;
};

childend inchild(const std::function<void()>& f)
{
    childend r;
    int p[2];
    if (pipe(p) != 0)
        return r;
    // Nothing of this process's buffered output may reach the child's exit.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], STDOUT_FILENO);
        close(p[0]);
        close(p[1]);
        setendhook(nullptr);
        setexechook(nullptr);
        setshellhook(nullptr);
        f();
        // Reached only when f returns, which none of the cases should do; 125 differs from each
        // status they expect.
        _exit(125);
    }
    // The parent's copy of the write end must be closed, or the read loop below would never see
    // the end of the output.
    close(p[1]);
    char buf[256];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
        r.out.append(buf, static_cast<std::size_t>(n));
    close(p[0]);
    // Waits only after the pipe is drained: a child blocked on a full pipe would never end.
    waitpid(pid, &r.status, 0);
    return r;
}

TEST_F(Progstart, WithoutTheStandInsTheMemoryConsoleEndsAndStartsForReal)
{
    script("VOXTAL.EXE", true);
    struct endcase {
        const char* name;
        std::function<void()> f;
        int status;
        std::string out;
    };
    const std::vector<endcase> cases = {
        {"endprog", [] { endprog(5); }, 5, ""},
        {"endinput", [] { endinput(); }, 0, ""},
        {"startprog", [] { startprog("voxtal.exe", "voxtal.exe"); }, 0, "started\n"},
    };
    for (const auto& c : cases) {
        childend e = inchild(c.f);
        EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == c.status) << c.name << " status " << e.status;
        EXPECT_EQ(e.out, c.out) << c.name;
    }
    EXPECT_EQ(startedprog(), "") << "nothing recorded";
}

}  // namespace
