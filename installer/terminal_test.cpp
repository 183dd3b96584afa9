// The built installer as a user meets it on a terminal (a pseudo-terminal)
// and with piped keys: keys typed while the window is too small are not
// acted on, LF typed is Ctrl+J while LF piped is Enter, and Alt+Y at the
// confirmation is one more key there.
#include "installer/tests/insttest.h"
#include "testkit/faultkit.h"

namespace {

using faultkit::proc;
const std::string installbin = INSTALL_PATH;
const std::string notice = "This window is 60x20; the screen needs 80x24.";
const std::string wipe = "\x1b[0m\x1b[H\x1b[2J";  // each whole frame begins so

class OnATerminal : public Scratch {
protected:
    std::vector<std::string> env() const { return {"VOXTAL_DRIVE_C=" + drivec.string(), "SHELL=/bin/true"}; }

    // Types keys and waits until the program has read them and sleeps
    // waiting for the next: what they did is done, if only on its console.
    static void typeandwait(proc& p, const std::string& keys)
    {
        p.type(keys);
        ASSERT_TRUE(p.until([&] { return p.settled(); })) << "the keys were not read";
        p.readall();
    }

    bool installed() const
    {
        for (const char* n : filenms)
            if (readfile(drivec / "VXTL" / n) != readfile(pkg / n))
                return false;
        return true;
    }
};

// The whole frame last sent in out, from its screen wipe on.
std::string lastframe(const std::string& out)
{
    auto at = out.rfind(wipe);
    return at == std::string::npos ? std::string() : out.substr(at);
}

TEST_F(OnATerminal, KeysTypedBehindTheWindowTooSmallNoticeAreNotActedOn)
{
    package();
    proc p(installbin, pkg.string(), env(), true);
    ASSERT_TRUE(p.waitfor("(target drive):")) << p.out;
    std::string dialog = lastframe(p.out);

    p.out.clear();
    p.resize(60, 20);
    ASSERT_TRUE(p.waitfor(notice)) << testing::PrintToString(p.out);
    p.out.clear();
    typeandwait(p, "\r");
    typeandwait(p, "e\x1b[B\r");
    EXPECT_EQ(p.out, "") << "nothing drawn behind the notice";

    p.resize(80, 25);
    ASSERT_TRUE(p.waitfor("(target drive):")) << testing::PrintToString(p.out);
    EXPECT_EQ(lastframe(p.out), dialog) << "the drive dialog as it was";
    EXPECT_EQ(p.out.find("(target path):"), std::string::npos);

    p.out.clear();
    p.type("\r");  // seen, acted on
    ASSERT_TRUE(p.waitfor("(target path):")) << testing::PrintToString(p.out);
    p.type("\x1b");
    ASSERT_TRUE(p.waitend());
    EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << p.status;
    EXPECT_TRUE(fs::is_empty(drivec));
}

TEST_F(OnATerminal, LineFeedTypedIsCtrlJAndPipedIsEnter)
{
    package();
    {
        proc p(installbin, pkg.string(), env(), true);
        ASSERT_TRUE(p.waitfor("(target drive):")) << p.out;
        p.out.clear();
        p.type("\n");  // no letter: the drive dialog beeps
        ASSERT_TRUE(p.until([&] { return p.settled() && p.out.find('\a') != std::string::npos; }))
            << testing::PrintToString(p.out);
        EXPECT_EQ(p.out.find("(target path):"), std::string::npos);
        p.type("\r");
        ASSERT_TRUE(p.waitfor("(target path):")) << testing::PrintToString(p.out);
        p.type("\x1b");
        ASSERT_TRUE(p.waitend());
        EXPECT_TRUE(fs::is_empty(drivec));
    }

    proc p(installbin, pkg.string(), env(), false);
    p.type("\n\ny\n");
    p.closekeys();
    ASSERT_TRUE(p.waitend());
    EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << p.status;
    EXPECT_TRUE(installed()) << "Enter, Enter, y and a key from a file";
}

// The confirmation's rule for any other key, an extended one included: a
// beep, then the copy.
TEST_F(OnATerminal, AltYAtTheConfirmationBeepsAndInstalls)
{
    package();
    proc p(installbin, pkg.string(), env(), true);
    ASSERT_TRUE(p.waitfor("(target drive):")) << p.out;
    p.type("\r\r");
    ASSERT_TRUE(p.waitfor("Is this correct? (")) << testing::PrintToString(p.out);
    p.out.clear();
    p.type("\x1by");
    ASSERT_TRUE(p.waitfor("Press a key to Exit")) << testing::PrintToString(p.out);
    EXPECT_EQ(std::count(p.out.begin(), p.out.end(), '\a'), 1);
    EXPECT_TRUE(installed());
    p.type(" ");
    ASSERT_TRUE(p.waitend());
    EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << p.status;
}

TEST_F(OnATerminal, AWindowOf24RowsShowsWhat80x25ShowsAndInstalls)
{
    const std::vector<testpty::step> steps = {
        {"", "(target drive):"},
        {"\r", "(target path):"},
        {"\r", "Is this correct? ("},
        {"y", "Press a key to Exit"},
    };
    std::vector<testkit::vscreen> at25;
    for (int rows : {25, 24}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        SetUp();
        package();
        proc p(installbin, pkg.string(), env(), true, rows);
        std::vector<testkit::vscreen> seen = testpty::walk(p, steps);
        testpty::checkrows(steps, seen, rows, at25);
        if (HasFatalFailure())
            return;
        p.type(" ");
        ASSERT_TRUE(p.waitend());
        EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << p.status;
        EXPECT_TRUE(installed());
        at25 = seen;
    }
}

}  // namespace
