#include "dos/progstart.h"

#include "dos/process.h"
#include "dos/terminal.h"
#include "dos/testdir.h"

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

TEST_F(Progstart, FailedStarts)
{
    EXPECT_FALSE(startprog("voxtal.exe", "voxtal.exe")) << "missing";
    script("voxtal.exe", false);
    EXPECT_FALSE(startprog("voxtal.exe", "voxtal.exe")) << "not executable";
    std::filesystem::remove("voxtal.exe");
    std::filesystem::create_directory("voxtal.exe");
    EXPECT_FALSE(startprog("voxtal.exe", "voxtal.exe")) << "a directory";
    std::filesystem::create_directory("sub");
    script("sub/voxtal.exe", true);
    EXPECT_FALSE(startprog("sub/voxtal.exe", "voxtal.exe")) << "only the current directory";
    EXPECT_EQ(startedprog(), "");
}

}  // namespace
