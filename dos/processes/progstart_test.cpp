#include "dos/processes/progstart.h"

#include <sys/wait.h>

#include "dos/processes/process.h"
#include "dos/processes/processseams.h"
#include "dos/seams/resetseams.h"
#include "dos/shared/blockhook.h"
#include "testkit/faultkit.h"
#include "testkit/testdir.h"

namespace {

class Progstart : public InTempDir {
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        resetseams();
    }
    static void script(const std::string& name, bool exec)
    {
        put(name, "#!/bin/sh\necho started\n");
        // With exec false the file can be read but has no execute bit, so the name is found and
        // only the permissions make the start fail.
        std::filesystem::permissions(name,
                                     exec ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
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
    // The name recorded is the one the directory holds, not the lower-case one asked for.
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
    // The regular file has to go first: create_directory reports an error where something other
    // than a directory holds the name.
    std::filesystem::remove("voxtal.exe");
    std::filesystem::create_directory("voxtal.exe");
    fails("voxtal.exe", "a directory");
    std::filesystem::create_directory("sub");
    script("sub/voxtal.exe", true);
    fails("sub/voxtal.exe", "only the current directory");
}

// Without the stand-ins the memory console ends and starts for real, as
// the programs do.
TEST_F(Progstart, WithoutTheStandInsTheMemoryConsoleEndsAndStartsForReal)
{
    put("VOXTAL.EXE", "#!/bin/sh\necho started >ran\n");
    std::filesystem::permissions("VOXTAL.EXE", std::filesystem::perms::owner_all);
    struct endcase {
        const char* name;
        void (*f)();
        int status;
        bool ran;
    };
    const std::vector<endcase> cases = {
        {"endprog", [] { endprog(5); }, 5, false},
        {"endinput", [] { endinput(); }, 0, false},
        {"startprog", [] { startprog("voxtal.exe", "voxtal.exe"); }, 0, true},
    };
    for (const auto& c : cases) {
        // The cases share one directory, so a file left by one would be read as the result of the
        // next.
        std::filesystem::remove("ran");
        faultkit::childrun r = faultkit::inchild([&] {
            setendhook(nullptr);
            setexechook(nullptr);
            setshellhook(nullptr);
            c.f();
        });
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == c.status) << c.name << " status " << r.status;
        EXPECT_EQ(get("ran") == "started\n", c.ran) << c.name;
    }
    EXPECT_EQ(startedprog(), "") << "nothing recorded";
}

// Another file put at the name between the judging and the start, as
// another user may in a shared directory, is not what starts: the file
// judged is, a script or a program.
TEST_F(Progstart, TheFileJudgedIsTheFileStarted)
{
    struct judged {
        const char* what;
        std::string from;  // copied to VOXTAL.EXE; empty: a script that writes "judged"
    };
    const std::vector<judged> cases = {{"a script", ""}, {"a program", "/bin/true"}};
    for (const auto& c : cases) {
        SetUp();
        if (c.from.empty())
            put("VOXTAL.EXE", "#!/bin/sh\necho judged >ran\n");
        else
            std::filesystem::copy_file(c.from, "VOXTAL.EXE");
        put("swap", "#!/bin/sh\necho swapped >ran\n");
        std::filesystem::permissions("VOXTAL.EXE", std::filesystem::perms::owner_all);
        std::filesystem::permissions("swap", std::filesystem::perms::owner_all);
        faultkit::childrun r = faultkit::inchild([] {
            setendhook(nullptr);
            setexechook(nullptr);
            // Makes the swap when the start is announced. The rename replaces VOXTAL.EXE in one
            // step and leaves no swap behind, which the last check below relies on to show that
            // the hook did run.
            setblockhook([](blockon what) {
                if (what == blockon::start)
                    std::rename("swap", "VOXTAL.EXE");
                return false;
            });
            startprog("voxtal.exe", "voxtal.exe");
        });
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << c.what << " status " << r.status;
        // /bin/true writes nothing, so ran has to be empty for it; "swapped" in either case would
        // mean the replacement was started.
        EXPECT_EQ(get("ran"), c.from.empty() ? "judged\n" : "") << c.what;
        EXPECT_FALSE(exists("swap")) << c.what << ": the swap was made";
    }
}

}  // namespace
