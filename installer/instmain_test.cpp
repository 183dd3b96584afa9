/*
 * Runs the whole installer on scripted keys and checks what a user would see and find afterwards.
 * A test prepares a package and drives, passes a key list to the fixture's run(), and then reads
 * the recorded state: one screen snapshot for each key asked for, the beeps, the files on the
 * drive and the shell that was started. A snapshot shows the screen as it stood before its key was
 * taken, so snaps[0] is the untouched drive dialog. The snapshot count therefore tells how many
 * keys were read. Tests that run the installer more than once renew the fixture or the console
 * between runs.
 */
#include "installer/instmain.h"

#include "dos/files/fileseams.h"
#include "dos/terminal/decoder.h"
#include "dos/terminal/keyboard.h"
#include "dos/terminal/terminalseams.h"
#include "installer/tests/insttest.h"

namespace {

// Plain ints, so that they mix with characters in a key list. ext is the 0 that comes before a
// scan code; the two are read separately, so an extended key adds two snapshots.
constexpr int enter = 13, esc = 27, bksp = 8, ext = 0;

// Takes its left side by value and appends to that copy, so a case table's key list can be joined
// with the keys around it and stays unchanged for the later size checks.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The braces hold two iterators, which do not convert to int, so the range constructor is chosen
// and each character becomes one key.
std::vector<int> keysof(std::string_view s) { return {s.begin(), s.end()}; }

// The steps shared by the tests: run the installer, then check how it ended, what it left on the
// screen and what it left on the drive. The result of the last run stays in end, so expectclean()
// has to come after run().
class Flow : public Scratch {
protected:
    std::optional<programend> end;

    // instmain() does not return, so its end is caught as a programend value. Status 0 is expected
    // even after a failed copy, since the installer reports failures on the screen and not through
    // its status.
    void run(const std::vector<int>& keys)
    {
        snapkeys(keys);
        end = runflow([] { instmain(); });
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, 0);
    }

    // The program ended by itself, every key used, on a light grey on
    // black screen with the cursor shown.
    void expectclean()
    {
        // Checked again although run() did so: a failed ASSERT leaves only the function it stands
        // in, so the test would go on to here with an empty optional.
        ASSERT_TRUE(end);
        EXPECT_FALSE(end->inputended) << "it waited for more keys";
        // This also catches a scan code left behind: if a wait took only the 0 of an extended key,
        // the code after it would be either unused or taken by the next prompt, leaving a later
        // key over.
        EXPECT_EQ(snappos, snapscript.size()) << "keys left over";
        for (int y = 1; y <= 25; ++y) {
            EXPECT_EQ(rowtext(y), std::string(80, ' ')) << y;
            // An ASSERT here, so the first wrong cell ends the check instead of up to 2000 cells
            // each being reported.
            for (int x = 1; x <= 80; ++x)
                ASSERT_EQ(screencell(x, y).attr, 0x07) << x << "," << y;
        }
        EXPECT_TRUE(cursorvisible());
    }

    // Looks at drivec only. A directory made there counts even when it is empty, so a dosmkdir()
    // done too early is noticed without any file being copied.
    bool nothingcreated() const { return fs::is_empty(drivec); }

    // The files of the package in dir, byte for byte and with their times.
    void expectinstalled(const fs::path& dir)
    {
        // Says nothing about other files in dir. Tests that need the package to be the sole
        // content count the directory entries as well.
        for (const char* n : filenms) {
            EXPECT_EQ(readfile(dir / n), readfile(pkg / n)) << n;
            EXPECT_TRUE(sametime(mtimeof(dir / n), mtimeof(pkg / n))) << n;
        }
    }

    // Resolves symbolic links, since the shell's directory is recorded in resolved form and a
    // scratch path may lead through a link.
    static std::string real(const fs::path& p) { return fs::canonical(p).string(); }

    // The index of the first snapshot showing text at (x, y), or -1.
    static int findscreen(int x, int y, const std::string& text)
    {
        for (std::size_t k = 0; k < snaps.size(); ++k)
            if (snaps[k].text(x, y, static_cast<int>(text.size())) == text)
                return static_cast<int>(k);
        // No match at all is a useful answer: it shows that a text was on none of the screens that
        // waited for a key.
        return -1;
    }
};

// The plain way through, with each default accepted. It checks every screen cell by cell, so the
// other tests need to look only at what differs.
TEST_F(Flow, EnterEnterYes)
{
    package();
    // Set here so that the program checked at the end does not depend on the environment the tests
    // run in.
    setenv("SHELL", "/bin/stubshell", 1);
    run({enter, enter, 'Y', ' '});
    expectclean();
    ASSERT_EQ(snaps.size(), 4u);

    // Drive dialog.
    const screensnap& d = snaps[0];
    expectbox(d, 20, 5, 61, 14);
    // An attribute is background * 16 + foreground: 0x17 is grey (7) on blue (1), 0x70 black on
    // grey, 0x5E yellow (14) on magenta (5).
    EXPECT_EQ(d.attr(1, 1), 0x17);
    EXPECT_EQ(d.attr(80, 25), 0x17);
    EXPECT_EQ(d.text(22, 7, 35), "Please specify the disk drive where");
    EXPECT_EQ(d.text(22, 8, 19), "VOXTAL will reside.");
    EXPECT_EQ(d.text(22, 9, 37), "(Hard Drive or 720K or larger floppy)");
    // The separator is g.width - 2 = 39 cells, columns 21 to 59, and so ends just before the frame
    // in column 60. The wider path box has 40 cells, up to column 60.
    EXPECT_EQ(d.text(21, 12, 39), std::string(39, '\xC4'));
    EXPECT_EQ(d.text(60, 12, 1), "\xBA");
    EXPECT_EQ(d.text(23, 13, 34), " Change letter or ENTER to accept ");
    EXPECT_EQ(d.text(27, 11, 16), "(target drive): ");
    EXPECT_EQ(d.text(42, 11, 3), " C ");
    for (int y : {7, 8, 9, 11, 12})
        EXPECT_EQ(d.attr(22, y), 0x70) << y;
    EXPECT_EQ(d.runattr(23, 13, 34), 0x5E);
    EXPECT_EQ(d.runattr(42, 11, 3), 0x5E);
    EXPECT_EQ(d.attr(45, 11), 0x70);
    // The field starts in column 42 with a blank, so column 43 is the letter itself and a new
    // letter overwrites it in place.
    EXPECT_EQ(d.x, 43);
    EXPECT_EQ(d.y, 11);
    EXPECT_TRUE(d.cursor);

    // Path dialog, one column wider, over the drive box.
    const screensnap& p = snaps[1];
    expectbox(p, 20, 5, 62, 14);
    EXPECT_EQ(p.text(22, 7, 37), "Please specify the subdirectory where");
    EXPECT_EQ(p.text(22, 8, 25), "VOXTAL files will reside.");
    EXPECT_EQ(p.text(23, 9, 34), "(No other files will be disturbed)");
    EXPECT_EQ(p.text(21, 12, 40), std::string(40, '\xC4'));
    EXPECT_EQ(p.text(24, 13, 32), " Change Path or ENTER to accept ");
    EXPECT_EQ(p.runattr(24, 13, 32), 0x5E);
    EXPECT_EQ(p.text(22, 11, 15), "(target path): ");
    // The label fills columns 22 to 36, but the field is drawn after it and starts in column 36,
    // so only 14 of its 15 cells stay black on grey.
    EXPECT_EQ(p.runattr(22, 11, 14), 0x70);
    EXPECT_EQ(p.attr(36, 11), 0x5E) << "the field covers the label's last blank";
    EXPECT_EQ(p.text(36, 11, 7), " \\VXTL ");
    EXPECT_EQ(p.runattr(36, 11, 7), 0x5E);
    EXPECT_EQ(p.x, 42);
    EXPECT_EQ(p.y, 11);

    // Confirmation.
    const screensnap& c = snaps[2];
    expectbox(c, 20, 5, 62, 14);
    EXPECT_EQ(c.text(30, 7, 21), "Directory and Path = ");
    EXPECT_EQ(c.text(34, 13, 12), "(Esc = Exit)");
    // Centred by half the length: "C:\VXTL" has 7 characters, 7 / 2 = 3, so it starts at 41 - 3 =
    // 38 here and at 40 - 3 = 37 on the copy and final screens.
    EXPECT_EQ(c.text(38, 9, 7), "C:\\VXTL");
    EXPECT_EQ(c.runattr(38, 9, 7), 0x7E);
    EXPECT_EQ(c.text(28, 11, 23), "Is this correct? (Y//N)");
    EXPECT_EQ(c.runattr(28, 11, 18), 0x70);
    EXPECT_EQ(c.attr(46, 11), 0x7E);
    EXPECT_EQ(c.runattr(47, 11, 4), 0x70);

    // Final screen over the copy screen.
    const screensnap& f = snaps[3];
    expectbox(f, 20, 2, 61, 23);
    EXPECT_EQ(f.text(30, 4, 24), "Copying VOXTAL Files to ");
    EXPECT_EQ(f.text(37, 5, 7), "C:\\VXTL");
    EXPECT_EQ(f.text(44, 5, 1), " ") << "shown before the backslash is added";
    for (int k = 0; k < 9; ++k) {
        std::string line = std::string("Copying ") + filenms[static_cast<std::size_t>(k)];
        EXPECT_EQ(f.text(30, 6 + k, static_cast<int>(line.size()) + 1), line + " ") << k;
        EXPECT_EQ(f.runattr(30, 6 + k, static_cast<int>(line.size())), 0x70) << k;
    }
    EXPECT_EQ(f.text(24, 16, 34), "The VOXTAL files are now installed");
    EXPECT_EQ(f.runattr(24, 16, 34), 0x70);
    EXPECT_EQ(f.text(31, 17, 19), "in Drive/Directory ");
    EXPECT_EQ(f.text(37, 18, 7), "C:\\VXTL");
    EXPECT_EQ(f.text(30, 19, 21), " Press a key to Exit ");
    EXPECT_EQ(f.runattr(30, 19, 21), 0x5E);
    EXPECT_EQ(f.text(27, 21, 28), "Then type <voxtal> and ENTER");
    EXPECT_EQ(f.text(32, 22, 19), "to run the program.");
    EXPECT_EQ(f.runattr(27, 21, 28), 0x70);
    // The copy screen hides the cursor and it stays hidden through the final screen; only the
    // clearing on the way out shows it again.
    EXPECT_FALSE(f.cursor);
    EXPECT_EQ(f.beeps, 0);

    expectinstalled(drivec / "VXTL");
    EXPECT_EQ(std::distance(fs::directory_iterator(drivec / "VXTL"), {}), 9);
    const shellstart* sh = lastshell();
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(sh->program, "/bin/stubshell");
    EXPECT_EQ(sh->cwd, real(drivec / "VXTL"));
    EXPECT_EQ(getdisk(), 'C');
}

TEST_F(Flow, CopyScreenAndSourceFailure)
{
    // A missing last file: its failure beep shows the copy screen whole.
    package();
    fs::remove(pkg / "INSTALL.EXE");
    run({enter, enter, 'y', ' '});
    expectclean();
    ASSERT_EQ(beepsnaps.size(), 1u);
    const screensnap& c = beepsnaps[0];
    expectbox(c, 20, 2, 61, 23);
    EXPECT_EQ(c.attr(1, 1), 0x10) << "cleared blue with the box's black";
    EXPECT_EQ(c.attr(80, 25), 0x10);
    EXPECT_EQ(c.text(30, 4, 24), "Copying VOXTAL Files to ");
    EXPECT_EQ(c.text(37, 5, 7), "C:\\VXTL");
    EXPECT_EQ(c.text(34, 16, 13), "<Please wait>");
    // Colour 128 is black with the blink bit, which on grey gives 0xF0. Just the two angle
    // brackets blink, not the words between them.
    EXPECT_EQ(c.attr(34, 16), 0xF0);
    EXPECT_EQ(c.runattr(35, 16, 11), 0x70);
    EXPECT_EQ(c.attr(46, 16), 0xF0);
    for (int k = 0; k < 9; ++k) {
        std::string line = std::string("Copying ") + filenms[static_cast<std::size_t>(k)];
        EXPECT_EQ(c.text(30, 6 + k, static_cast<int>(line.size()) + 1), line + " ") << k;
    }
    // The nine names take rows 6 to 14, so row 15 must stay empty.
    EXPECT_EQ(c.text(30, 15, 20), std::string(20, ' '));
    EXPECT_FALSE(c.cursor);
    // The cursor is already where the failure message will start, but its text is not written yet.
    // That is why "<Please wait>" can still be seen on row 16 in this snapshot.
    EXPECT_EQ(c.x, 27);
    EXPECT_EQ(c.y, 16);

    ASSERT_EQ(snaps.size(), 4u);
    const screensnap& s = snaps[3];
    EXPECT_EQ(s.text(27, 16, 23), "Can't open source file ");
    EXPECT_EQ(s.text(33, 17, 12), "INSTALL.EXE ");
    EXPECT_EQ(s.text(35, 19, 11), "PRESS A KEY");
    EXPECT_EQ(s.text(30, 14, 19), "Copying INSTALL.EXE");
    // The final screen's text would start in column 24 of this row, three columns before the
    // failure message.
    EXPECT_EQ(s.text(24, 16, 3), "   ") << "nothing of the final screen";
    // Files copied before the failure stay; the installer does not undo them. The destination of
    // the missing source must not have been created.
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_EQ(readfile(drivec / "VXTL" / filenms[k]), readfile(pkg / filenms[k])) << k;
    EXPECT_FALSE(fs::exists(drivec / "VXTL" / "INSTALL.EXE"));
    EXPECT_EQ(lastshell(), nullptr);
}

// The waits for any key, after a failure and on the final screen: an
// extended key is one key, its scan code never left for what comes next
// (the shell after the final screen).
TEST_F(Flow, AnExtendedKeyAtEachWaitIsOneKey)
{
    for (bool fails : {true, false}) {
        for (int scan : {scanf1, scanleft, scanalt('x')}) {
            SCOPED_TRACE(std::string(fails ? "failure, " : "final screen, ") + std::to_string(scan));
            SetUp();
            package();
            setenv("SHELL", "/bin/stubshell", 1);
            if (fails)
                fs::remove(pkg / "INSTALL.EXE");
            // The last two entries are a single key. The run ends cleanly only if the wait takes
            // both.
            run({enter, enter, 'y', ext, scan});
            expectclean();
            EXPECT_EQ(lastshell() != nullptr, !fails);
        }
    }
}

// README is the eighth name and stands on row 13. An empty row 14 shows that the loop did not go
// on to the ninth file after the failure.
TEST_F(Flow, MissingReadmeStopsAtItsLine)
{
    package();
    fs::remove(pkg / "README");
    run({enter, enter, 'y', ' '});
    expectclean();
    ASSERT_EQ(snaps.size(), 4u);
    const screensnap& s = snaps[3];
    EXPECT_EQ(s.text(27, 16, 23), "Can't open source file ");
    EXPECT_EQ(s.text(33, 17, 7), "README ");
    EXPECT_EQ(s.text(30, 13, 14), "Copying README");
    EXPECT_EQ(s.text(30, 14, 19), std::string(19, ' '));
    EXPECT_FALSE(fs::exists(drivec / "VXTL" / "INSTALL.EXE"));
}

TEST_F(Flow, DestinationFailure)
{
    // Two new levels at once: the directory can't be created.
    package();
    run({enter, 'a', '\\', 'b', enter, 'y', ' '});
    expectclean();
    // Seven keys, seven snapshots: one at the drive dialog, four at the path dialog, one at the
    // confirmation and one at the failure message.
    ASSERT_EQ(snaps.size(), 4u + 4u - 1u);
    const screensnap& s = snaps.back();
    EXPECT_EQ(s.text(26, 16, 28), "Can't open destination file ");
    EXPECT_EQ(s.runattr(26, 16, 28), 0x70);
    // The path was typed in lower case; the dialog folds each letter as it is entered. The failed
    // directory creation is not reported itself and shows only when the first file can't be
    // opened.
    EXPECT_EQ(s.text(33, 17, 18), "C:\\A\\B\\VOXTAL.EXE ");
    EXPECT_EQ(s.text(35, 19, 11), "PRESS A KEY");
    EXPECT_EQ(s.text(30, 6, 18), "Copying VOXTAL.EXE");
    EXPECT_EQ(s.text(30, 7, 19), std::string(19, ' '));
    EXPECT_TRUE(nothingcreated());
}

TEST_F(Flow, FailedCopyIsNotReportedAsDone)
{
    package();
    fs::remove(pkg / "DEMO.DTA");
    fs::create_symlink("/proc/self/mem", pkg / "DEMO.DTA");  // opens, but can't be read
    run({enter, enter, 'y', ' '});
    expectclean();
    ASSERT_EQ(snaps.size(), 4u);
    const screensnap& s = snaps[3];
    EXPECT_EQ(s.text(26, 16, 22), "Error in copying file ");
    EXPECT_EQ(s.text(33, 17, 16), "C:\\VXTL\\DEMO.DTA");
    EXPECT_EQ(s.text(35, 19, 11), "PRESS A KEY");
    // DEMO.DTA is the sixth name, hence row 6 + 5 = 11.
    EXPECT_EQ(s.text(30, 11, 16), "Copying DEMO.DTA");
    EXPECT_EQ(findscreen(24, 16, "The VOXTAL files are now installed"), -1);
    EXPECT_EQ(lastshell(), nullptr);
}

TEST_F(Flow, DriveDialogKeys)
{
    struct drivecase {
        const char* name;
        std::vector<int> keys;
        char letter;
        long beeps;
    };
    // In the last case the first 0 is noted, the second is noted again, and 'd' then counts as the
    // extended code, so the letter stays C and nothing beeps. Keys that are merely ignored are
    // silent; a wrong plain key beeps once.
    const std::vector<drivecase> cases = {
        {"default", {}, 'C', 0},
        {"lower case folded", {'d'}, 'D', 0},
        {"A to H", {'A', 'h'}, 'H', 0},
        {"outside A to H beep", {'I', 'z', '1', '<', ' ', 200}, 'C', 6},
        {"a beep keeps the letter", {'f', 'q'}, 'F', 1},
        {"backspace and extended keys do nothing", {bksp, ext, scanleft, ext, scanup, ext, scanf1}, 'C', 0},
        {"the code after a 0 is not a letter", {ext, 'd', 'e'}, 'E', 0},
        {"0 0 is noted again", {ext, ext, 'd'}, 'C', 0},
    };
    for (const auto& c : cases) {
        // The framework calls these two only around the whole test, so each case calls them itself
        // to start from a fresh drive and console.
        TearDown();
        SetUp();
        run(c.keys + std::vector<int>{esc});
        ASSERT_EQ(snaps.size(), c.keys.size() + 1) << c.name;
        const screensnap& s = snaps.back();
        EXPECT_EQ(s.text(42, 11, 3), std::string(" ") + c.letter + " ") << c.name;
        EXPECT_EQ(s.attr(43, 11), 0x5E) << c.name;
        EXPECT_EQ(s.beeps, c.beeps) << c.name;
        EXPECT_EQ(s.x, 43) << c.name;
        EXPECT_EQ(s.y, 11) << c.name;
        expectclean();
        EXPECT_TRUE(nothingcreated()) << c.name;
    }
}

TEST_F(Flow, PathDialogEditing)
{
    struct pathcase {
        const char* name;
        std::vector<int> keys;
        std::string field;  // 27 cells from column 36, up to the shadow
        std::string dfds;
        int cursor;
    };
    // The field as shown, padded with the box's blanks up to its frame.
    auto f = [](std::string path) {
        // One blank and the path, padded to 25 cells, fill columns 36 to 60; the frame is in
        // column 61 and the shadow in column 62. Leftovers of the default or of erased characters
        // would show in the padding.
        std::string shown = " " + path;
        shown.resize(25, ' ');
        return shown + "\xBA\xDB";
    };
    // The cursor waits in column 42 while the default stands. The first accepted key moves it to
    // 38, and each character then adds one: "\AB" ends at 40. With 25 letters typed, the last
    // three are dropped, since 22 after the backslash is the limit, and the cursor stops at 38 +
    // 22 = 60.
    const std::vector<pathcase> cases = {
        {"default shown", {}, f("\\VXTL"), "C:\\VXTL", 42},
        {"ignored keys keep the default",
         {' ', '.', '-', '*', 9, 200, ext, scanright, ext, scanhome},
         f("\\VXTL"),
         "C:\\VXTL",
         42},
        {"the code after a 0 is no character", {ext, 'x'}, f("\\VXTL"), "C:\\VXTL", 42},
        {"first key replaces the default", {'x'}, f("\\X"), "C:\\X", 39},
        {"backspace first leaves the backslash", {bksp}, f("\\"), "C:\\", 38},
        {"left first", {ext, scanleft}, f("\\"), "C:\\", 38},
        {"delete first", {ext, scandel}, f("\\"), "C:\\", 38},
        {"backspace edits", {'a', 'b', bksp}, f("\\A"), "C:\\A", 39},
        {"left and delete edit", {'a', 'b', 'c', ext, scanleft, ext, scandel}, f("\\A"), "C:\\A", 39},
        {"modified Left and Delete as typed do not erase",
         keysof("ab") + deckeys("\x1b[1;5D\x1b[1;3D\x1b[3;5~\x1bOd\x1b[3^"), f("\\AB"), "C:\\AB", 40},
        {"Shift+Left as typed erases", keysof("ab") + deckeys("\x1b[1;2D"), f("\\A"), "C:\\A", 39},
        {"the backslash stays", {'a', bksp, bksp, ext, scanleft}, f("\\"), "C:\\", 38},
        {"ignored while editing",
         {'q', ' ', '.', '-', '*', 200, ext, scanright, ext, scanf1, 'r'},
         f("\\QR"),
         "C:\\QR",
         40},
        {"accepted characters",
         {'a', '_', '1', '\\', 'b', '0', 'z', 'Z', '9'},
         f("\\A_1\\B0ZZ9"),
         "C:\\A_1\\B0ZZ9",
         47},
        {"22 characters at most", keysof("abcdefghijklmnopqrstuvwxy"), f("\\ABCDEFGHIJKLMNOPQRSTUV"),
         "C:\\ABCDEFGHIJKLMNOPQRSTUV", 60},
        {"room again after a backspace", keysof("abcdefghijklmnopqrstuvw") + std::vector<int>{bksp, '7'},
         f("\\ABCDEFGHIJKLMNOPQRSTU7"), "C:\\ABCDEFGHIJKLMNOPQRSTU7", 60},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        // The first Enter accepts drive C, the second accepts the path, and Esc leaves at the
        // confirmation, so the resulting path can be read there without installing.
        run(std::vector<int>{enter} + c.keys + std::vector<int>{enter, esc});
        ASSERT_EQ(snaps.size(), c.keys.size() + 3) << c.name;
        // The last snapshot but one was taken before the accepting Enter, when all the keys of the
        // case had been applied.
        const screensnap& p = snaps[snaps.size() - 2];
        EXPECT_EQ(p.text(36, 11, 27), c.field) << c.name;
        EXPECT_EQ(p.attr(37, 11), 0x5E) << c.name;
        EXPECT_EQ(p.x, c.cursor) << c.name;
        EXPECT_EQ(p.beeps, 0) << c.name;
        const screensnap& q = snaps.back();
        int len = static_cast<int>(c.dfds.size()) / 2;
        EXPECT_EQ(q.text(41 - len, 9, static_cast<int>(c.dfds.size()) + 1), c.dfds + " ") << c.name;
        // The cell just left of the text keeps the box's colour, which shows that the path starts
        // at this column and not earlier.
        EXPECT_EQ(q.attr(40 - len, 9), 0x70) << c.name;
        expectclean();
        EXPECT_TRUE(nothingcreated()) << c.name;
    }
}

// Esc ends the installer at each of its three screens. In the drive and
// path boxes Esc is taken before the 0 of an extended key, so Alt+], whose
// code is 0 and 27, ends it there too (at the question it is one more key).
TEST_F(Flow, EscOnEachScreenCreatesNothing)
{
    package();
    const std::vector<int> altbracket = {ext, scanalt(']')};
    // These two checks hold up the runs below: if Alt+] gave other codes, those runs would no
    // longer put a 27 right after a 0.
    ASSERT_EQ(deckeys("\x1b]"), altbracket);
    ASSERT_EQ(scanalt(']'), esc);
    const std::vector<std::vector<int>> runs = {{esc},
                                                {'d', esc},
                                                {enter, esc},
                                                {enter, 'x', esc},
                                                {enter, enter, esc},
                                                {'a', esc},
                                                altbracket,
                                                std::vector<int>{'d'} + altbracket,
                                                std::vector<int>{enter} + altbracket,
                                                std::vector<int>{enter, 'x'} + altbracket};
    for (const auto& keys : runs) {
        memconsole();
        run(keys);
        expectclean();
        EXPECT_TRUE(nothingcreated()) << keys.size();
        EXPECT_EQ(lastshell(), nullptr);
    }
}

TEST_F(Flow, ConfirmationKeys)
{
    struct confcase {
        const char* name;
        std::vector<int> keys;  // at the confirmation
        long beeps;
    };
    // For the extended keys the confirmation must take the scan code along with the 0. Left
    // behind, it would dismiss the final screen, and the closing blank would remain unused.
    const std::vector<confcase> cases = {
        {"Y", {'Y'}, 0},
        {"y", {'y'}, 0},
        {"Enter", {enter}, 0},
        {"any other key beeps and goes on", {'Q'}, 1},
        {"an extended key is one key", {ext, scanup}, 1},
        {"Alt+Y as typed is one more key", deckeys("\x1by"), 1},
        {"Alt+] is one more key, not Esc", deckeys("\x1b]"), 1},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        package();
        run(std::vector<int>{enter, enter} + c.keys + std::vector<int>{' '});
        expectclean();
        ASSERT_EQ(snaps.size(), 2 + c.keys.size() + 1) << c.name;
        EXPECT_EQ(snaps.back().text(24, 16, 34), "The VOXTAL files are now installed") << c.name;
        EXPECT_EQ(snaps.back().beeps, c.beeps) << c.name;
        expectinstalled(drivec / "VXTL");
    }
}

TEST_F(Flow, NoOffersTheDefaultsAgain)
{
    package();
    adddrive('E');
    for (int no : {'N', 'n'}) {
        memconsole();
        // The first pass uses six keys, up to the No. Snapshots 6, 7 and 8 are thus the second
        // pass's drive dialog, path dialog and confirmation, where neither E nor XY may remain.
        run({'e', enter, 'x', 'y', enter, no, enter, enter, esc});
        ASSERT_EQ(snaps.size(), 9u);
        const screensnap& d = snaps[6];
        EXPECT_EQ(d.text(42, 11, 3), " C ");
        // Only the background is compared: the confirmation leaves black as the text colour, so
        // this pass clears with 0x10 where the first one had 0x17.
        EXPECT_EQ(d.attr(1, 1) & 0x70, 0x10) << "the screen is cleared again";
        EXPECT_EQ(d.text(27, 11, 16), "(target drive): ");
        EXPECT_EQ(d.text(28, 12, 10), std::string(10, '\xC4')) << "no trace of the confirmation";
        expectbox(d, 20, 5, 61, 14);
        EXPECT_EQ(snaps[7].text(36, 11, 7), " \\VXTL ");
        EXPECT_EQ(snaps[8].text(38, 9, 7), "C:\\VXTL");
        expectclean();
        EXPECT_TRUE(nothingcreated());
    }
}

TEST_F(Flow, FloppyLetterHasNoPathDialog)
{
    package();
    for (char letter : {'a', 'B'}) {
        memconsole();
        // Clearing bit 0x20 turns 'a' (0x61) into 'A' (0x41) and leaves 'B' (0x42) as it is.
        char up = static_cast<char>(letter & ~0x20);
        fs::path root = adddrive(up);
        run({letter, enter, 'y', ' '});
        expectclean();
        // Four snapshots for four keys: Enter on the drive leads straight to the confirmation,
        // which is snaps[2].
        ASSERT_EQ(snaps.size(), 4u);
        const screensnap& c = snaps[2];
        EXPECT_EQ(c.text(38, 9, 5), std::string("  ") + up + ": ");
        const screensnap& f = snaps[3];
        EXPECT_EQ(f.text(39, 5, 4), std::string(1, up) + ":  ");
        EXPECT_EQ(f.text(38, 18, 4), std::string(" ") + up + ": ");
        expectinstalled(root);
        // "A:" is only two characters long, so no directory is created and the files go straight
        // into the drive's root.
        EXPECT_EQ(std::distance(fs::directory_iterator(root), {}), 9) << "no directory made";
        ASSERT_NE(lastshell(), nullptr);
        EXPECT_EQ(lastshell()->cwd, real(root));
        EXPECT_EQ(getdisk(), up);
    }
}

TEST_F(Flow, LoneBackslashIsTheRoot)
{
    package();
    // Backspace as the first key cuts the default to its backslash, giving "C:\". The copy step
    // adds no second backslash, but still removes the last character when done, so the final
    // screen shows "C:". The shell's directory comes from the path, which is still "\".
    run({enter, bksp, enter, 'y', ' '});
    expectclean();
    const screensnap& f = snaps.back();
    EXPECT_EQ(f.text(38, 5, 5), " C:\\ ") << "the copy screen shows the backslash";
    EXPECT_EQ(f.text(38, 18, 4), " C: ") << "the final screen does not";
    expectinstalled(drivec);
    ASSERT_NE(lastshell(), nullptr);
    EXPECT_EQ(lastshell()->cwd, real(drivec));
}

TEST_F(Flow, ExistingDirectoryMatchedRegardlessOfCase)
{
    package();
    fs::path e = adddrive('E');
    fs::create_directories(e / "Tools" / "vxtl");
    // An old README with other content has to be replaced whole; a tail left over from a longer
    // old file would show in the comparison.
    writefile(e / "Tools" / "vxtl" / "README", std::string(50000, 'r'));
    writefile(e / "Tools" / "vxtl" / "KEEP.ME", "kept");
    run({'E', enter, 't', 'o', 'o', 'l', 's', '\\', 'v', 'x', 't', 'l', enter, 'y', ' '});
    expectclean();
    EXPECT_EQ(snaps.back().text(24, 16, 34), "The VOXTAL files are now installed");
    expectinstalled(e / "Tools" / "vxtl");
    EXPECT_EQ(readfile(e / "Tools" / "vxtl" / "KEEP.ME"), "kept");
    // The path reaches the disk functions as \TOOLS\VXTL. A second entry here would mean that a
    // new TOOLS had been made beside Tools.
    EXPECT_EQ(std::distance(fs::directory_iterator(e), {}), 1);
    ASSERT_NE(lastshell(), nullptr);
    EXPECT_EQ(lastshell()->cwd, real(e / "Tools" / "vxtl"));
}

TEST_F(Flow, InstallingAgainAndFromTheTarget)
{
    package();
    run({enter, enter, 'y', ' '});
    expectclean();
    expectinstalled(drivec / "VXTL");

    // Again over the first installation, then from the target directory
    // itself, where every destination is its source.
    for (int pass = 0; pass < 2; ++pass) {
        // The sources are bare names taken from the current directory, so this choice decides
        // where they are read: the package first, then the installed copy.
        ASSERT_EQ(chdir(pass ? (drivec / "VXTL").c_str() : pkg.c_str()), 0);
        drvreset();
        memconsole();
        run({enter, enter, 'y', ' '});
        expectclean();
        EXPECT_EQ(snaps.back().text(24, 16, 34), "The VOXTAL files are now installed") << pass;
        // Compared with the package and not with the source directory, so a file emptied by being
        // copied onto itself would be found out.
        expectinstalled(drivec / "VXTL");
    }
}

// A drive given as a relative path is taken from where the installer
// started: the files and the shell's directory are the same place.
TEST_F(Flow, RelativeDriveRoot)
{
    for (const char* rel : {"rel", "./rel", "rel/inner"}) {
        SCOPED_TRACE(rel);
        TearDown();
        SetUp();
        package();
        fs::create_directories(pkg / rel);
        setenv("VOXTAL_DRIVE_D", rel, 1);
        run({'d', enter, enter, 'y', ' '});
        expectclean();
        EXPECT_EQ(snaps.back().text(24, 16, 34), "The VOXTAL files are now installed");
        expectinstalled(pkg / rel / "VXTL");
        ASSERT_NE(lastshell(), nullptr);
        // Had the relative root been applied again after a change of directory, the shell would
        // have ended somewhere other than where the files are.
        EXPECT_EQ(lastshell()->cwd, real(pkg / rel / "VXTL"));
        EXPECT_EQ(getdisk(), 'D');
    }
}

TEST_F(Flow, ShellDefault)
{
    package();
    // With no SHELL in the environment, the installer has to fall back on /bin/sh.
    unsetenv("SHELL");
    run({enter, enter, 'y', ' '});
    ASSERT_NE(lastshell(), nullptr);
    EXPECT_EQ(lastshell()->program, "/bin/sh");
}

}  // namespace
