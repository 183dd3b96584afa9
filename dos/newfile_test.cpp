// A file put in place is durable before the layer says it is: synced,
// renamed, its directory synced, in that order, whichever way it was made
// (a text output by its DOS name or by host path, a binary file unnamed or
// named, over an old file or not); a directory made is synced with the one
// it is made in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "dos/binfile.h"
#include "dos/fileseams.h"
#include "dos/newfile.h"
#include "dos/textfile.h"
#include "testkit/files.h"
#include "testkit/placelog.h"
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
        {"text, closed unsynced", [] { return textout(false, [](const std::string& n) { return trename(n, "OUT.TXT"); }); }},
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
