#include "dos/progstart.h"

#include "dos/process.h"
#include "dos/terminal.h"
#include "testkit/testdir.h"

namespace {

class Progstart : public InTempDir {
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        memconsole();
        clearstarted();
    }
    static void script(const std::string& name, bool exec)
    {
        put(name, "#!/bin/sh\necho started\n");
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
    std::filesystem::remove("voxtal.exe");
    std::filesystem::create_directory("voxtal.exe");
    fails("voxtal.exe", "a directory");
    std::filesystem::create_directory("sub");
    script("sub/voxtal.exe", true);
    fails("sub/voxtal.exe", "only the current directory");
}

}  // namespace
