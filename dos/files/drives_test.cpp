#include "dos/files/drives.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dos/files/dosname.h"
#include "dos/files/fileseams.h"
#include "dos/processes/command.h"
#include "dos/seams/resetseams.h"
#include "testkit/files.h"
#include "testkit/testdir.h"

namespace {

namespace fs = std::filesystem;

class Drives : public InTempDir {
protected:
    fs::path tmp;

    void SetUp() override
    {
        InTempDir::SetUp();
        dir = fs::canonical(dir);
        tmp = dir;
        for (const char* d : {"c/Data/Sub", "d/Games", "start"})
            fs::create_directories(tmp / d);
        adddrive('C');
        adddrive('D');
        setenv("VOXTAL_DRIVE_E", (tmp / "nothere").c_str(), 1);
        for (const char* v : {"VOXTAL_DRIVE_F", "VOXTAL_DRIVE_G", "VOXTAL_DRIVE_H"})
            unsetenv(v);
        ASSERT_EQ(chdir((tmp / "start").c_str()), 0);
        resetseams();
    }

    void TearDown() override
    {
        resetseams();
        InTempDir::TearDown();
    }

    static std::string cwd() { return fs::current_path().string(); }
};

TEST_F(Drives, Roots)
{
    EXPECT_EQ(drvroot('C'), (tmp / "c").string());
    EXPECT_EQ(drvroot('d'), (tmp / "d").string());
    EXPECT_EQ(drvroot('E'), "") << "its directory does not exist";
    EXPECT_EQ(drvroot('F'), "") << "no variable";
    EXPECT_EQ(drvroot('1'), "");
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    unsetenv("VOXTAL_DRIVE_C");
    EXPECT_EQ(drvroot('C'), fs::is_directory(home) ? home : "") << "C is the home directory";
    setenv("HOME", (tmp / "d").c_str(), 1);
    EXPECT_EQ(drvroot('C'), (tmp / "d").string());
    setenv("HOME", home.c_str(), 1);
}

TEST_F(Drives, Paths)
{
    const struct {
        const char* dos;
        const char* host;  // below tmp, or "" for none
    } cases[] = {
        {"C:\\DATA\\SUB\\X.TXT", "c/Data/Sub/X.TXT"},
        {"c:\\data\\new\\Y", "c/Data/new/Y"},
        {"C:\\", "c"},
        {"C:", "c"},
        {"C:\\..\\..\\DATA", "c/Data"},
        {"C:\\.\\DATA\\.\\SUB\\..", "c/Data"},
        {"D:GAMES", "d/Games"},
        {"E:\\X", ""},
        {"F:\\X", ""},
        {"\\DATA", "start/DATA"},  // no drive yet, on none: the working directory stands for the root
        {"\\..\\README", "start/README"},
        {"README", "start/README"},
    };
    for (const auto& c : cases) {
        std::string got = hostpath(c.dos);
        if (!*c.host)
            EXPECT_EQ(got, "") << c.dos;
        else
            EXPECT_EQ(fs::absolute(got).lexically_normal(), (tmp / c.host).lexically_normal()) << c.dos;
    }
}

// A DOS name with a drive letter is on that drive whatever directory it
// would otherwise be taken from; one without keeps to that directory.
TEST_F(Drives, HostPathsOfNamesWithADriveLetter)
{
    const std::string base = (tmp / "start").string();
    const struct {
        const char* dos;
        const char* host;  // below tmp, or "" for none
    } cases[] = {
        {"C:\\DATA\\SUB\\X.TXT", "c/Data/Sub/X.TXT"},
        {"c:data", "c/Data"},
        {"d:\\games\\..\\..\\x", "d/x"},
        {"E:X", ""},
        {"F:\\X", ""},
        {"\\DATA", "start/DATA"},
        // The directory a leading backslash starts at stands for the root.
        {"\\..\\X.PRO", "start/X.PRO"},
        {"\\DATA\\..\\..\\..\\X", "start/X"},
        {"\\.\\DATA\\.\\..\\Y", "start/Y"},
        {"X\\C:Y", "start/X/C:Y"},
    };
    for (const auto& c : cases) {
        std::string got = hostpath(c.dos, base);
        if (!*c.host)
            EXPECT_EQ(got, "") << c.dos;
        else
            EXPECT_EQ(fs::absolute(got).lexically_normal(), (tmp / c.host).lexically_normal()) << c.dos;
    }
    // A drive's current directory counts, as for every other DOS name.
    ASSERT_EQ(doschdir("C:DATA"), 0);
    EXPECT_EQ(fs::path(hostpath("c:sub", base)), tmp / "c/Data/Sub");
}

// Before any drive change a name without a drive letter is taken from the
// base, which stands for the root; existing components are spelled as on
// disk, matched regardless of case.
TEST_F(Drives, NamesWithoutADriveBeforeAnyDriveChange)
{
    const std::string base = (tmp / "c").string();
    const struct {
        const char* dos;
        const char* host;  // below tmp
    } cases[] = {
        {"DATA\\SUB", "c/Data/Sub"},
        {"data\\new.dta", "c/Data/new.dta"},
        {"\\Missing\\X", "c/Missing/X"},
        {"data\\\\sub", "c/Data/Sub"},
        {"..\\x", "c/../x"},
        {"\\X", "c/X"},
        {"\\..\\..\\DATA", "c/Data"},
        {"\\.\\DATA\\SUB\\..", "c/Data"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostpath(c.dos, base), (tmp / c.host).string()) << c.dos;
    EXPECT_EQ(fs::path(hostpath("\\X")), fs::path(".") / "X") << "the working directory is the default base";
}

// Before any drive change, in a directory on a drive, a leading backslash
// is that drive's root, as on DOS, where every directory is on a drive;
// on no drive the directory stands for the root.
TEST_F(Drives, ALeadingBackslashIsTheRootOfTheDriveTheDirectoryIsOn)
{
    for (const char* d : {"c/Top", "h/In"})
        fs::create_directories(tmp / d);
    fs::create_directory_symlink(tmp / "h", tmp / "lnk");
    setenv("VOXTAL_DRIVE_G", (tmp / "c/Data").c_str(), 1);  // within C
    setenv("VOXTAL_DRIVE_H", (tmp / "lnk").c_str(), 1);     // through a link
    const struct {
        const char* cwd;  // below tmp
        const char* dos;
        const char* host;  // below tmp
    } cases[] = {
        {"c", "\\X.PRO", "c/X.PRO"},       {"c/Top", "\\X.PRO", "c/X.PRO"},
        {"c/Top", "\\..\\..\\X", "c/X"},   {"c/Top", "\\data\\sub\\f", "c/Data/Sub/f"},
        {"c/Top", "X", "c/Top/X"},         {"c/Top", "c:\\X", "c/X"},
        {"c/Data/Sub", "\\X", "c/Data/X"},  // G, the innermost
        {"h/In", "\\X", "lnk/X"},          {"start", "\\X", "start/X"},
        {"start", "\\..\\X", "start/X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cwd) + ": " + c.dos);
        ASSERT_EQ(chdir((tmp / c.cwd).c_str()), 0);
        EXPECT_EQ(fs::absolute(hostpath(c.dos)).lexically_normal(), (tmp / c.host).lexically_normal());
    }
}

TEST_F(Drives, CurrentDriveAndDirectories)
{
    EXPECT_EQ(getdisk(), 0);
    EXPECT_EQ(doschdir("D:\\GAMES"), 0);
    EXPECT_EQ(cwd(), (tmp / "start").string()) << "D is not current";
    EXPECT_EQ(setdisk('c'), 0);
    EXPECT_EQ(getdisk(), 'C');
    EXPECT_EQ(cwd(), (tmp / "c").string());
    EXPECT_EQ(doschdir("data\\sub"), 0);
    EXPECT_EQ(cwd(), (tmp / "c/Data/Sub").string());
    // One rule for a leading backslash: the current drive's root, whatever
    // the base.
    EXPECT_EQ(fs::path(hostpath("F.TXT")), tmp / "c/Data/Sub/F.TXT");
    EXPECT_EQ(fs::path(hostpath("\\F.TXT")), tmp / "c/F.TXT");
    EXPECT_EQ(fs::path(hostpath("\\F.TXT", (tmp / "d").string())), tmp / "c/F.TXT");
    EXPECT_EQ(fs::path(hostpath("\\..\\DATA\\F.TXT")), tmp / "c/Data/F.TXT");
    EXPECT_EQ(doschdir(".."), 0);
    EXPECT_EQ(cwd(), (tmp / "c/Data").string());
    EXPECT_EQ(doschdir("\\NOPE"), -1);
    EXPECT_EQ(cwd(), (tmp / "c/Data").string());
    EXPECT_EQ(setdisk('D'), 0);
    EXPECT_EQ(cwd(), (tmp / "d/Games").string()) << "D kept its directory";
    EXPECT_EQ(setdisk('E'), -1);
    EXPECT_EQ(getdisk(), 'D');
    EXPECT_EQ(setdisk('C'), 0);
    EXPECT_EQ(cwd(), (tmp / "c/Data").string());
    EXPECT_EQ(doschdir("E:\\"), -1);
}

TEST_F(Drives, MakeDirectory)
{
    EXPECT_EQ(dosmkdir("C:\\VXTL"), 0);
    EXPECT_TRUE(fs::is_directory(tmp / "c/VXTL"));
    EXPECT_EQ(dosmkdir("c:\\vxtl"), -1) << "exists, matched regardless of case";
    EXPECT_EQ(dosmkdir("C:\\A\\B"), -1) << "two levels at once";
    EXPECT_EQ(dosmkdir("E:\\VXTL"), -1);
    EXPECT_EQ(dosmkdir("C:\\DATA\\new"), 0);
    EXPECT_TRUE(fs::is_directory(tmp / "c/Data/new"));
}

TEST_F(Drives, CommandInterpreter)
{
    const struct {
        const char* line;
        int result;
        char drive;  // current afterwards
    } cases[] = {
        {"C:", 0, 'C'}, {" d: ", 0, 'D'}, {"E:", -1, 'D'}, {"c:\\data", -1, 'D'}, {"dir", -1, 'D'},
        {"", -1, 'D'},  {"1:", -1, 'D'},  {"C:", 0, 'C'},  {"cd \\", -1, 'C'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runcmd(c.line), c.result) << c.line;
        EXPECT_EQ(getdisk(), c.drive) << c.line;
    }
    EXPECT_EQ(cwd(), (tmp / "c").string());
}

}  // namespace
