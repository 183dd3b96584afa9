// Both built programs on a terminal that cannot show the screens (TERM
// unset, empty or dumb): refused untouched, the reason on standard error,
// while piped keys still run them whatever TERM says.
#include "combiner/tests/combfiles.h"
#include "installer/tests/instfiles.h"
#include "testkit/faultkit.h"
#include "testkit/testdir.h"

namespace {

namespace fs = std::filesystem;
using faultkit::proc;
using testkit::readfile;
using testkit::writefile;

const std::string vxtladdbin = VXTLADD_PATH;
const std::string installbin = INSTALL_PATH;

// The working directory holds the combiner's files and the package, drive
// C is empty: each program has what a whole run needs.
class DumbTerm : public InTempDir {
protected:
    fs::path drivec, work;

    void SetUp() override
    {
        InTempDir::SetUp();
        drivec = adddrive('C');
        work = dir / "work";
        fs::create_directories(work);
        writefile(work / "P.PRO", profile(1, 1, {2}));
        writefile(work / "A.DTA", data("1,1,0,3,4", 5, 10, 20));
        writefile(work / "B.DTA", data("2,1,0,5,6", 5, 30, 40));
        packagefiles(work);
    }

public:
    bool installed() const
    {
        for (const char* n : filenms)
            if (readfile(drivec / "VXTL" / n) != readfile(work / n))
                return false;
        return true;
    }
    bool combined() const { return !readfile(work / "combined.dta").empty(); }
};

// Each program, the name its line on standard error starts with, the keys
// of a whole run and the check that the run was made.
struct program {
    const std::string& bin;
    const char* name;
    const char* keys;
    bool (DumbTerm::*done)() const;
};
const program programs[] = {
    {vxtladdbin, "vxtladd", "\rp\ra\rb\ry ", &DumbTerm::combined},
    {installbin, "voxtal-install", "\r\ry ", &DumbTerm::installed},
};

const struct {
    const char* term;  // nullptr: unset
    const char* why;
} refused[] = {{nullptr, "TERM is not set"}, {"", "TERM is empty"}, {"dumb", "TERM=dumb"}};

TEST_F(DumbTerm, ATerminalWithoutAUsableTermIsRefusedUntouchedWhilePipedKeysRun)
{
    for (const program& prog : programs) {
        SCOPED_TRACE(prog.name);
        SetUp();
        auto start = faultkit::snapshot(dir);
        for (const auto& c : refused) {
            SCOPED_TRACE(c.why);
            testpty::termrun r = testpty::runwithterm(prog.bin, work.string(), c.term);
            EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.status;
            EXPECT_EQ(r.err,
                      std::string(prog.name) + ": this terminal (" + c.why +
                          ") cannot show the screens; run it in a terminal such as xterm, or pipe the keys in\n");
            EXPECT_EQ(r.out, "") << "nothing written to the terminal";
            EXPECT_TRUE(r.modekept);
        }
        EXPECT_EQ(faultkit::snapshot(dir), start) << "no file made or changed";

        // Keys piped in: TERM does not matter.
        proc p(prog.bin, work.string(), {"VOXTAL_DRIVE_C=" + drivec.string(), "SHELL=/bin/true", "TERM=dumb"}, false);
        p.type(prog.keys);
        p.closekeys();
        ASSERT_TRUE(p.waitend());
        EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << p.status;
        EXPECT_TRUE((this->*prog.done)());
    }
}

}  // namespace
