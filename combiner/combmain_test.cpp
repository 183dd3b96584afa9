/*
 * Drives the whole dialog flow with scripted keys on an in-memory console and compares screen,
 * cursor, beeps, files and started program with what is expected. A run stops either because the
 * program ended or because it asked for a key when none was left; the second kind, marked by
 * inputended, is how a test freezes a dialog to look at it. The screen builders give the expected
 * picture of a dialog, and tests add typed text or messages to it with at(). Without a settings
 * file the drive dialog comes first, so most key strings begin with a Return that answers it.
 */
#include "combiner/combmain.h"

#include "combiner/combexit.h"
#include "combiner/tests/combtest.h"
#include "dos/terminal/decoder.h"
#include "dos/terminal/terminalseams.h"

namespace {

// These match the colour pairs the dialogs set: 7 on 1 for plain text, 14 on 5 for the input field
// and 14 on 1 for highlighted words.
constexpr int G = greyonblue, F = yellowonmagenta, Y = yellowonblue;

// Twelve blanks, the number of characters the name dialogs accept.
const std::string field12 = "[            ]";
const std::string names3 = "demo\rdemo\rdemo2\r";  // profile and the two data files

// Gives each test the demo profile and data files, and two ways to run code: flow() for the whole
// program and step() for a single routine.
class Flow : public Comb {
protected:
    void SetUp() override
    {
        Comb::SetUp();
        demofiles();
    }
    // vxtladd does not return, so there is an end to report here and no optional is needed, unlike
    // in step().
    static programend flow(const std::string& keys)
    {
        return run([] { vxtladd(); }, keys);
    }
    // A routine on the screen the main flow starts with.
    // Nothing when the routine returned.
    template <class F>
    static std::optional<programend> step(F f, const std::string& keys)
    {
        // The dialogs draw their frame in whatever colours are current, so a routine run alone
        // needs the same colours and clear screen that vxtladd sets up first.
        textcolor(7);
        textbackground(1);
        clrscr();
        setkeys({});
        addkeys(keys);
        return runflow([&] { f(); });
    }
    // Takes the column first, then the row, in the order of gotoxy.
    static bool cursorat(int x, int y) { return cursorcol() == x && cursorrow() == y; }
};

wantscreen drivedialog()
{
    wantscreen p(G);
    p.box(5, 15, 3, 79, G)
        .at(10, 7, "Please enter the Drive letter or complete Directory/Path for", G)
        .at(10, 8, "the files that hold the profile file (.PRO) and data files (.DTA)", G)
        .at(10, 9, "that you wish to combine", G)
        .at(10, 11, "Press ENTER for current Drive/Directory", G)
        .at(9, 13, "[" + std::string(30, ' ') + "]", F);
    return p;
}

// Column 37 follows from the text before it: it starts in column 8 and has 29 characters. PROFILE
// adds 7, which puts the rest of the line in column 44.
wantscreen profiledialog()
{
    wantscreen p(G);
    p.box(5, 15, 3, 78, G)
        .at(8, 7, "Please enter the name of the ", G)
        .at(37, 7, "PROFILE", Y)
        .at(44, 7, " file which was used to create", G)
        .at(8, 8, "EACH of the two data files that are to be combined", G)
        .at(8, 9, "It will have the extension <.PRO>.", G)
        .at(8, 10, "(or press ENTER alone to exit)", G)
        .at(8, 12, field12, F);
    return p;
}

// The highlighted word changes length with mark, so the text after it moves: column 47 after FIRST
// DATA with its 10 characters, column 48 after SECOND DATA with 11.
wantscreen datadialog(int mark)
{
    std::string which = mark == 0 ? "FIRST DATA" : "SECOND DATA";
    wantscreen p(G);
    p.box(5, 16, 3, 78, G)
        .at(8, 7, "Please enter the name of the ", G)
        .at(37, 7, which, Y)
        .at(37 + static_cast<int>(which.size()), 7, " file to combine.", G)
        .at(8, 8, "This must have been created with the profile file just entered, even", G)
        .at(8, 9, "if you have had to change its name to avoid conflict with the second", G)
        .at(8, 10, "data file to be combined with it. It will have the extension <.DTA>.", G)
        .at(8, 11, "(or press ENTER to exit)", G)
        .at(8, 13, field12, F);
    return p;
}

// Takes the data files in the order they were asked for, but the screen names the second one
// first, on row 12, and the first on row 13.
wantscreen confirmation(const std::string& pro, const std::string& d1, const std::string& d2)
{
    wantscreen p(G);
    std::string r9 = "Both Data Files have been created with profile file ";
    std::string r12 = "The data in Data File ", r13 = "will be combined with data in Data File ";
    std::string r14 = "and the result will be a new date file named ";
    // Names start right behind their sentence: the 52 characters on row 9 put the profile in
    // column 59, the 45 on row 14 put COMBINED.DTA in column 52.
    int x9 = 7 + static_cast<int>(r9.size()), x14 = 7 + static_cast<int>(r14.size());
    p.box(5, 18, 3, 78, G)
        .at(7, 7, "Let's check this:", G)
        .at(7, 9, r9, G)
        .at(x9, 9, pro + ".", Y)
        .at(7, 10, "or a duplicate.", G)
        .at(7, 12, r12, G)
        .at(7 + static_cast<int>(r12.size()), 12, d2, Y)
        .at(7, 13, r13, G)
        .at(7 + static_cast<int>(r13.size()), 13, d1, Y)
        .at(7, 14, r14, G)
        .at(x14, 14, "COMBINED.DTA", Y)
        .at(x14 + 12, 14, ".", G)
        .at(7, 16, "Is this correct? (Y/N)", G);
    return p;
}

TEST_F(Flow, DriveDialog)
{
    // With no keys at all the run stops in the first input field, which shows the dialog as it is
    // first drawn.
    auto end = flow("");
    EXPECT_TRUE(end.inputended);
    EXPECT_TRUE(screenis(drivedialog()));
    EXPECT_TRUE(cursorat(10, 13));
    EXPECT_TRUE(cursorvisible());

    flow("ab");
    // The field shows the letters as typed; upper case comes only with the returned answer.
    EXPECT_TRUE(screenis(drivedialog().at(10, 13, "ab", F))) << "typed in yellow on magenta";
}

TEST_F(Flow, DriveAnswers)
{
    struct dcase {
        std::string keys, answer;
        // The colon goes to an answer of one character after its leading blanks are dropped, so AB
        // stays as it is and "   b" becomes B:. The last case types 31 characters into a field of
        // 30: the extra one is refused with a beep.
        long beeps;
    } cases[] = {
        {"a\r", "A:", 0},
        {"  d:\\data\r", "D:\\DATA", 0},
        {"ab\r", "AB", 0},
        {"\r", "", 0},
        {"current\r", "CURRENT", 0},
        {"   b\r", "B:", 0},
        {std::string(31, 'x') + "\r", std::string(30, 'X'), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // A fresh console for each case, so that beeps and screen come from this case alone.
        memconsole();
        std::string got;
        // No value from step() means that the dialog returned to its caller and did not stop for a
        // missing key.
        EXPECT_FALSE(step([&] { got = getdrv(); }, c.keys));
        EXPECT_EQ(got, c.answer);
        EXPECT_EQ(beepcount(), c.beeps);
        EXPECT_TRUE(screenis(wantscreen(G))) << "cleared light grey on blue";
    }
}

TEST_F(Flow, ProfileDialog)
{
    // The single Return accepts the current directory in the drive dialog, and the run then stops
    // at the empty profile field.
    flow("\r");
    EXPECT_TRUE(screenis(profiledialog()));
    EXPECT_TRUE(cursorat(9, 12));
    EXPECT_TRUE(cursorvisible());
}

// Answers of the two name dialogs: accepted names, and rejections with
// their messages.
TEST_F(Flow, NameAnswers)
{
    struct ncase {
        bool profile;
        // An empty msg marks an accepted name. Eight letters without a period are the most that
        // pass, nine are too long. With a period the length is not tested, only that the extension
        // occurs somewhere in the name, which is why x.pro.bak is accepted.
        std::string typed, name, msg;
    } cases[] = {
        {true, "demo", "DEMO.PRO", ""},
        {true, "demo.pro", "DEMO.PRO", ""},
        {true, "  demo", "DEMO.PRO", ""},
        {true, "abcdefgh", "ABCDEFGH.PRO", ""},
        {true, "x.pro.bak", "X.PRO.BAK", ""},
        {true, "demo.txt", "", "Incorrect extension. Press a key to try again"},
        {true, "demo.dta", "", "Incorrect extension. Press a key to try again"},
        {true, "abcdefghi", "", "File name too long. Press a key to try again"},
        {false, "demo", "DEMO.DTA", ""},
        {false, "Demo.Dta", "DEMO.DTA", ""},
        {false, "  demo", "DEMO.DTA", ""},
        {false, "   ", ".DTA", ""},
        {false, "x.dta.bak", "X.DTA.BAK", ""},
        {false, "demo.pro", "", "Incorrect extension. Press a key to try again"},
        {false, "abcdefghi", "", "File name too long. Press a key to try again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        memconsole();
        std::string got;
        auto dialog = [&] { got = c.profile ? getpronme() : getinfil(0); };
        wantscreen shown = c.profile ? profiledialog() : datadialog(0);
        // The rows of the field and of the message; the data dialog has one more line of text, so
        // both lie one row lower there.
        int fy = c.profile ? 12 : 13, my = c.profile ? 14 : 15;
        auto end = step(dialog, c.typed + "\r");
        // An accepted name lets the dialog return, while a rejected one leaves it waiting for a
        // key that is not there.
        EXPECT_EQ(end.has_value(), !c.msg.empty());
        if (c.msg.empty()) {
            EXPECT_EQ(got, c.name);
            EXPECT_EQ(beepcount(), 0);
            if (c.profile) {
                EXPECT_TRUE(screenis(wantscreen(G))) << "cleared on acceptance";
            } else {
                // The data dialog stays on screen with the name as it was typed; the next screen
                // clears it.
                EXPECT_TRUE(screenis(shown.at(9, fy, c.typed, F))) << "not cleared on acceptance";
            }
            continue;
        }
        // The message, waiting for its key.
        shown.at(9, fy, c.typed, F).at(8, my, c.msg, G);
        EXPECT_TRUE(screenis(shown));
        EXPECT_FALSE(cursorvisible());
        EXPECT_EQ(beepcount(), 1);

        // The next pass.
        memconsole();
        // The space answers the wait after the message, and the run then stops in the field of the
        // second pass.
        end = step(dialog, c.typed + "\r ");
        EXPECT_EQ(got, "");
        // Only the field is redrawn in the profile dialog, so shown keeps the message there: it
        // stays on screen during the next try.
        shown.at(8, fy, field12, F);
        if (c.profile) {
            EXPECT_FALSE(cursorvisible()) << "stays hidden";
        } else {
            // The data dialog wipes the message with spaces while yellow is already set, so these
            // cells differ from the untouched grey ones around them.
            shown.at(8, my, std::string(c.msg.size(), ' '), Y);
            EXPECT_TRUE(cursorvisible()) << "shown again";
        }
        EXPECT_TRUE(screenis(shown));
        EXPECT_TRUE(cursorat(9, fy));

        memconsole();
        // The space is taken by the wait and is not a leading blank of the new answer; demo goes
        // into the empty field.
        end = step(dialog, c.typed + "\r demo\r");
        EXPECT_EQ(got, c.profile ? "DEMO.PRO" : "DEMO.DTA");
    }
}

TEST_F(Flow, DataDialogs)
{
    // One name after the drive answer stops the run at the first data dialog, two names stop it at
    // the second.
    flow("\rdemo\r");
    EXPECT_TRUE(screenis(datadialog(0)));
    EXPECT_TRUE(cursorat(9, 13));
    flow("\rdemo\rdemo\r");
    EXPECT_TRUE(screenis(datadialog(1)));
    EXPECT_TRUE(cursorvisible());
}

// The key that ends the wait after a rejected name, an extended one typed
// on a terminal: one key, none of it typed into the field asked again.
TEST_F(Flow, AnExtendedKeyAfterARejectionIsOneKey)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"profile", "demo.txt\r\x1bx" + names3},
        {"first data file", "demo\rdemo.pro\r\x1b[1;5Ddemo\rdemo2\r"},
        {"second data file", "demo\rdemo\rabcdefghi\r\x1b[Ddemo2\r"},
        {"the same name twice", "demo\rdemo\rdemo\r\x1b[25~demo2\r"},
    };
    for (const auto& [name, keys] : cases) {
        SCOPED_TRACE(name);
        memconsole();
        // deckeys turns the bytes a terminal sends into console keys. An extended key becomes two
        // values there, a zero and a scan code, and both must be taken by the wait.
        setkeys(deckeys("\r" + keys));
        auto end = runflow([] { vxtladd(); });
        ASSERT_TRUE(end);
        EXPECT_TRUE(end->inputended);
        EXPECT_EQ(beepcount(), 1);
        // A scan code left behind would be typed into the field and change the name, so the right
        // names on this screen show that none was.
        EXPECT_TRUE(screenis(confirmation("DEMO.PRO", "DEMO.DTA", "DEMO2.DTA")));
    }
}

TEST_F(Flow, BothDataFilesCannotHaveTheSameName)
{
    std::string msg = "Both data files can not have the same name. Press a key";
    // Both names complete to DEMO.DTA although they are typed differently, which is what the
    // comparison goes by.
    flow("\rdemo\rdemo\rDEMO.DTA\r");
    EXPECT_TRUE(screenis(datadialog(1).at(9, 13, "DEMO.DTA", F).at(8, 15, msg, G)));
    EXPECT_FALSE(cursorvisible());
    EXPECT_EQ(beepcount(), 1);

    flow("\rdemo\rdemo\rDEMO.DTA\r ");
    EXPECT_TRUE(screenis(datadialog(1))) << "the second dialog again";
    EXPECT_TRUE(cursorvisible());

    // After the key only one name is typed, and that is enough to reach the confirmation.
    flow("\rdemo\rdemo\rDEMO.DTA\r demo2\r");
    EXPECT_TRUE(screenis(confirmation("DEMO.PRO", "DEMO.DTA", "DEMO2.DTA"))) << "the first name stays";
}

TEST_F(Flow, Confirmation)
{
    flow("\r" + names3);
    EXPECT_TRUE(screenis(confirmation("DEMO.PRO", "DEMO.DTA", "DEMO2.DTA")));
    EXPECT_FALSE(cursorvisible());
    EXPECT_EQ(beepcount(), 0);

    // Four keys, four beeps: x, 1, Return and Esc. In an input field Esc ends the program, but
    // here it is only a wrong answer.
    flow("\r" + names3 + "x1\r\x1b");
    EXPECT_EQ(beepcount(), 4) << "every other key beeps, Esc included";
    EXPECT_TRUE(screenis(confirmation("DEMO.PRO", "DEMO.DTA", "DEMO2.DTA")));

    // Shift+F6, Alt+2 and Alt+F7 as typed: each one key that beeps, though
    // their scan codes are 'Y', 'y' and 'n'.
    memconsole();
    // The literal is split after the escape because a hexadecimal escape takes in every hex digit
    // that follows: written together, \x1b2 would be read as one number.
    setkeys(deckeys("\r" + names3 +
                    "\x1b[17;2~\x1b"
                    "2\x1b[18;3~"));
    auto end = runflow([] { vxtladd(); });
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->inputended);
    EXPECT_EQ(beepcount(), 3);
    EXPECT_TRUE(screenis(confirmation("DEMO.PRO", "DEMO.DTA", "DEMO2.DTA")));

    for (const char* no : {"n", "N"}) {
        // No Return follows the answer, since the confirmation reads single keys and acts at once.
        flow("\r" + names3 + no);
        EXPECT_TRUE(screenis(profiledialog())) << "no drive dialog again";
        EXPECT_FALSE(cursorvisible()) << "the name dialogs keep the cursor hidden";
    }
    // After N the profile is asked for as well, so all three names are typed anew and X.PRO
    // replaces the earlier one.
    flow("\r" + names3 + "n" + "x\rdemo\rdemo2\r");
    EXPECT_TRUE(screenis(confirmation("X.PRO", "DEMO.DTA", "DEMO2.DTA")));
}

TEST_F(Flow, TypicalRunEndToEnd)
{
    // The y confirms and the combining runs, then the keys end at the result screen's wait. That
    // leaves the screen and the new files to be looked at before the exit.
    auto end = flow("\r" + names3 + "y");
    EXPECT_TRUE(end.inputended);
    wantscreen result(G);
    result.at(5, 5, "The combined data has been placed in the File <COMBINED.DTA>", G)
        .at(5, 6, "and a new duplicate profile file named <COMBINED.PRO> has been created", G)
        .at(5, 7, "PRESS ANY KEY", G);
    EXPECT_TRUE(screenis(result));
    EXPECT_FALSE(cursorvisible());
    std::string body;
    // Ten rows of two sums each, from 4,6 in the first row to 22,24 in the last.
    for (int i = 0; i < 10; ++i)
        body += std::to_string(4 + 2 * i) + "," + std::to_string(6 + 2 * i) + "\r\n";
    EXPECT_EQ(get("combined.dta"), "7,2,0,11,3\r\n" + body);
    // The new profile must equal the one that was typed in, character for character.
    EXPECT_EQ(get("combined.pro"), get("DEMO.PRO"));

    // The second y serves as the any key. With no settings file the reset exit follows: the record
    // is emptied, the screen goes grey on black, the cursor comes back and no program is started.
    end = flow("\r" + names3 + "yy");
    EXPECT_FALSE(end.inputended);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(get("voxtal.def"), "\"\",0,0");
    EXPECT_TRUE(screenis(wantscreen(greyonblack)));
    EXPECT_TRUE(cursorvisible());
    EXPECT_EQ(cursorstart(), 6);
    EXPECT_EQ(cursorend(), 7);
    EXPECT_EQ(startedprog(), "");
    EXPECT_EQ(beepcount(), 0);
}

// Alt with a key, as a terminal sends it, is a key like any other at the
// result screen's wait: the run goes on to its exit.
TEST_F(Flow, AltKeyAsTypedEndsTheWaitForAnyKey)
{
    setkeys(deckeys("\r" + names3 + "y\x1bx"));
    auto end = runflow([] { vxtladd(); });
    ASSERT_TRUE(end);
    // Had the wait not taken the key, the run would still be at the result screen, and row 7 shows
    // its prompt.
    EXPECT_FALSE(end->inputended) << "still waiting at: " << rowtext(7);
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(get("voxtal.def"), "\"\",0,0");
    EXPECT_TRUE(screenis(wantscreen(greyonblack)));
}

// Every wait for any key takes an extended key whole, as a terminal sends
// it: its scan code never answers the next wait, which holds with its
// screen (at page 1 without voxtal.exe, the hand-off's failure), and none
// is left when the program ends there.
TEST_F(Flow, EveryWaitTakesAnExtendedKeyWhole)
{
    // With this record the drive dialog is skipped, so the key strings below start directly with
    // the profile name.
    const std::string handoff = "\"current\",0,11";
    const std::string vexe = "Cannot find file VOXTAL.EXE";
    struct wcase {
        const char* name;
        std::string keys;       // to the wait
        std::string pro, dta2;  // replacements: "-" removes the file
        bool dtadir;            // combined.dta a directory: the write failure
        std::string next;       // the next wait's text on row 5; empty when the program ends
    } cases[] = {
        {"result", names3 + "y", "", "", false, vexe},
        {"missing profile", names3 + "y", "-", "", false, vexe},
        {"malformed profile", names3 + "y", "1,1\r\n", "", false, vexe},
        {"missing data file", names3 + "y", "", "-", false, vexe},
        {"write failure", names3 + "y", "", "", true, vexe},
        {"hand-off failure", names3 + "y ", "", "", false, ""},
        {"empty data file", names3 + "y", "", "\x1a", false, ""},
        {"defective data file", names3 + "y", "", "4,2,0,6,2\r\n1,1\r\n", false, ""},
    };
    for (const auto& c : cases) {
        for (std::string key : {"\x1bOP", "\x1b[D", "\x1bx"}) {
            SCOPED_TRACE(std::string(c.name) + ", key " + testing::PrintToString(key));
            // Run by hand for each case and key, to put back the demo files that an earlier case
            // replaced or removed.
            SetUp();
            put("voxtal.def", handoff);
            demofile("DEMO.PRO", c.pro);
            demofile("DEMO2.DTA", c.dta2);
            // A directory of that name cannot be opened as a file, and with another one inside it
            // a plain remove fails as well.
            if (c.dtadir)
                std::filesystem::create_directories("combined.dta/x");
            setkeys(deckeys(c.keys + key));
            auto end = runflow([] { vxtladd(); });
            ASSERT_TRUE(end);
            // Nothing may be left over, neither the key itself nor the scan code in its second
            // half.
            EXPECT_EQ(keysleft(), 0);
            if (c.next.empty()) {
                EXPECT_FALSE(end->inputended) << "still waiting at: " << rowtext(5);
            } else {
                EXPECT_TRUE(end->inputended) << "the next wait did not hold";
                // Screen columns count from 1 and string positions from 0, so the text written in
                // column 5 begins at position 4.
                EXPECT_EQ(rowtext(5).substr(4, c.next.size()), c.next);
            }
            TearDown();
        }
    }

    // The write failure of the settings file at the hand-off, which ends
    // the program.
    std::filesystem::create_directory("voxtal.def");
    // The explicit length of 2 is needed because the first character is a zero, which would
    // otherwise end the string at once. The two characters together are one extended key, given
    // here directly as console values.
    auto end = step([] { saveinfo("current"); }, std::string("\0;", 2));
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->inputended);
    EXPECT_EQ(keysleft(), 0);
}

TEST_F(Flow, HandOff)
{
    stub("voxtal.exe");
    put("voxtal.def", "\"current\",0,11");
    // The stored path is "current", so the profile dialog is the first screen.
    auto end = flow("");
    EXPECT_TRUE(screenis(profiledialog())) << "no drive dialog";
    end = flow(names3 + "y ");
    EXPECT_FALSE(end.inputended);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(startedprog(), "voxtal.exe");
    EXPECT_EQ(get("voxtal.def"), "\"current\",0,11");
    // The reset exit's black screen does not appear at a hand-off: the wait message stays up and
    // the cursor stays hidden.
    EXPECT_TRUE(screenis(wantscreen(G).at(5, 24, "*<please wait>*", G)));
    EXPECT_FALSE(cursorvisible());

    // Another path: the dialog is shown and its answer is written.
    struct pcase {
        // The record at the start, the answer to the drive dialog, and the record after the
        // hand-off. An empty answer is written as "current", but a typed one is written as
        // CURRENT, which does not match at the next start and brings the dialog up again. The last
        // path has 24 characters and makes a record of 31, which is still read.
        std::string def, keys, written;
    } cases[] = {
        {"\"D:\\DATA\",0,11", "e:\\x\r", "\"E:\\X\",0,11"},
        {"\"D:\\DATA\",0,11", "\r", "\"current\",0,11"},
        {"\"D:\\DATA\",0,11", "current\r", "\"CURRENT\",0,11"},
        {"\"CURRENT\",0,11", "c\r", "\"C:\",0,11"},
        {"\"123456789012345678901234\",0,11", "\r", "\"current\",0,11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def);
        memconsole();
        // Forgets the program started by the earlier case, so that the check at the end of the
        // loop stands for this one.
        clearstarted();
        put("voxtal.def", c.def);
        // This run only stops at the dialog, and the second run then starts from the same record.
        flow("");
        EXPECT_TRUE(screenis(drivedialog()));
        end = flow(c.keys + names3 + "y ");
        EXPECT_EQ(get("voxtal.def"), c.written);
        EXPECT_EQ(startedprog(), "voxtal.exe");
    }
}

TEST_F(Flow, VoxtalExeCannotBeStarted)
{
    for (bool present : {false, true}) {
        SCOPED_TRACE(present ? "not executable" : "missing");
        memconsole();
        // Written again for each round, because the first round ends with the record reset.
        put("voxtal.def", "\"current\",0,11");
        if (present)
            put("VOXTAL.EXE", "not a program");
        // The space ends the result screen. The start of the program then fails, and the run stops
        // at that message with the record for the hand-off still in place.
        auto end = flow(names3 + "y ");
        EXPECT_TRUE(end.inputended);
        EXPECT_TRUE(screenis(wantscreen(G).at(5, 5, "Cannot find file VOXTAL.EXE", G).at(5, 6, "Press a key", G)));
        EXPECT_TRUE(cursorat(5, 8));
        EXPECT_EQ(beepcount(), 1);
        EXPECT_EQ(get("voxtal.def"), "\"current\",0,11");
        // The second space answers the failure message, and only then does the reset exit replace
        // the record.
        end = flow(names3 + "y  ");
        EXPECT_FALSE(end.inputended);
        EXPECT_EQ(get("voxtal.def"), "\"\",0,0");
        EXPECT_EQ(startedprog(), "");
        EXPECT_TRUE(screenis(wantscreen(greyonblack)));
        EXPECT_TRUE(cursorvisible());
    }
}

TEST_F(Flow, SettingsFileCannotBeWrittenAtTheHandOff)
{
    stub("voxtal.exe");
    // A directory under the name of the settings file makes it impossible to open for writing.
    std::filesystem::create_directory("voxtal.def");
    auto end = step([] { saveinfo("current"); }, "");
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->inputended);
    EXPECT_TRUE(screenis(wantscreen(G).at(5, 5, "Error in writing file to drive", G).at(5, 6, "Press a key", G)));
    EXPECT_FALSE(cursorvisible());
    EXPECT_EQ(beepcount(), 1);
    end = step([] { saveinfo("current"); }, " ");
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->inputended);
    EXPECT_EQ(startedprog(), "");
    EXPECT_TRUE(screenis(wantscreen(greyonblack))) << "the reset exit, its own failure silent";

    // The directory has to go first, since a symbolic link cannot be created under a name that
    // exists.
    std::filesystem::remove("voxtal.def");
    // On Linux /dev/full can be opened but has no space for the data, so the failure comes with
    // the write and not with the open as before.
    std::filesystem::create_symlink("/dev/full", "voxtal.def");
    end = step([] { saveinfo(""); }, "");
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->inputended);
    EXPECT_TRUE(screenis(wantscreen(G).at(5, 5, "Error in writing file to drive", G).at(5, 6, "Press a key", G)))
        << "a record that cannot be written is a failure too";
}

// Where every path ends: the settings file afterwards, whether the main
// program was started, and the exit code.
TEST_F(Flow, WhereEachPathEnds)
{
    const std::string handoff = "\"current\",0,11", reset = "\"\",0,0";
    // The first y confirms and the second key answers whatever message or result follows. With a
    // page 1 record a missing file or a malformed profile still leads to the hand-off, an empty
    // data file resets the record, and a defective one leaves the record alone and starts nothing.
    // Empty answers reset the record, whereas Esc keeps it.
    struct ecase {
        const char* name;
        std::string def;  // at start
        std::string keys;
        std::string pro, dta2;  // replacements: "-" removes the file
        std::string after;      // voxtal.def afterwards
        bool started;
    } cases[] = {
        {"result key, page 0", "", "\r" + names3 + "yy", "", "", reset, false},
        {"result key, page 1", handoff, names3 + "yy", "", "", handoff, true},
        {"profile missing, page 0", "", "\r" + names3 + "yy", "-", "", reset, false},
        {"profile missing, page 1", handoff, names3 + "yy", "-", "", handoff, true},
        {"second data file missing, page 1", handoff, names3 + "yy", "", "-", handoff, true},
        {"empty data file, page 1", handoff, names3 + "yy", "", "\x1a", reset, false},
        {"defective data file, page 1", handoff, names3 + "yy", "", "4,2,0,6,2\r\n1,1\r\n", handoff, false},
        {"malformed profile, page 1", handoff, names3 + "yy", "1,1\r\n", "", handoff, true},
        {"empty profile answer, page 1", handoff, "\r", "", "", reset, false},
        {"blank profile answer, page 1", handoff, "   \r", "", "", reset, false},
        {"empty first data answer, page 1", handoff, "demo\r\r", "", "", reset, false},
        {"empty second data answer, page 1", handoff, "demo\rdemo\r\r", "", "", reset, false},
        {"Esc in the drive dialog", "\"D:\\DATA\",0,11", "ab\x1b", "", "", "\"D:\\DATA\",0,11", false},
        {"Esc in the profile dialog", handoff, "\x1b", "", "", handoff, false},
        {"Esc in a data dialog", handoff, "demo\rdemo\rdem\x1b", "", "", handoff, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        stub("voxtal.exe");
        // An empty def stands for no settings file at all, which is the page 0 start.
        if (!c.def.empty())
            put("voxtal.def", c.def);
        demofile("DEMO.PRO", c.pro);
        demofile("DEMO2.DTA", c.dta2);
        auto end = flow(c.keys);
        EXPECT_FALSE(end.inputended) << "ended by the program: " << rowtext(5);
        EXPECT_EQ(end.status, 0);
        EXPECT_EQ(get("voxtal.def"), c.after);
        EXPECT_EQ(startedprog(), c.started ? "voxtal.exe" : "");
        // After Esc the screen is cleared to grey on black although the settings file is not
        // touched.
        if (c.keys.ends_with('\x1b')) {
            EXPECT_TRUE(screenis(wantscreen(greyonblack)));
        }
        TearDown();
    }
}

TEST_F(Flow, NoSettingsFileMeansPageZero)
{
    stub("voxtal.exe");
    // The line end costs the record its page but not its path: the keys begin with the profile
    // name and still fit, so no drive dialog was shown.
    put("voxtal.def", "\"current\",0,11\r\n");
    auto end = flow(names3 + "yy");
    EXPECT_FALSE(end.inputended);
    EXPECT_EQ(get("voxtal.def"), "\"\",0,0") << "a line end after the record: reset exit";
    EXPECT_EQ(startedprog(), "");

    // A path of 25 characters gives a record of 32, one more than the longest that HandOff shows
    // to be read. Here the path is lost too, and the drive dialog appears.
    put("voxtal.def", "\"" + std::string(25, 'p') + "\",0,11");
    flow("");
    EXPECT_TRUE(screenis(drivedialog())) << "an overlong file";
    flow("\r" + names3 + "yy");
    EXPECT_EQ(get("voxtal.def"), "\"\",0,0");
}

// Names with a drive letter: drive X is the directory of VOXTAL_DRIVE_X
// (C the home directory without one). Drive A is a "floppy" below the
// current directory, C a directory of its own, B has no variable and E a
// missing directory.
class FlowOnDrives : public Flow {
protected:
    // The value of HOME before the test, put back in TearDown because one test points HOME at a
    // directory of its own.
    std::string home;
    void SetUp() override
    {
        Flow::SetUp();
        home = std::getenv("HOME") ? std::getenv("HOME") : "";
        // The directory "gone", which drive E points to, is left out on purpose, so that a drive
        // can be set and still lead nowhere.
        for (const char* d : {"floppy/Sub", "cdrv", "home", "Sub"})
            std::filesystem::create_directories(d);
        setenv("VOXTAL_DRIVE_A", (dir / "floppy").c_str(), 1);
        setenv("VOXTAL_DRIVE_C", (dir / "cdrv").c_str(), 1);
        unsetenv("VOXTAL_DRIVE_B");
        setenv("VOXTAL_DRIVE_E", (dir / "gone").c_str(), 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so drives left set would reach the tests
        // that run afterwards.
        for (const char* v : {"VOXTAL_DRIVE_A", "VOXTAL_DRIVE_C", "VOXTAL_DRIVE_E"})
            unsetenv(v);
        setenv("HOME", home.c_str(), 1);
        Flow::TearDown();
    }
    // A valid profile for the demo data files, told apart by its last line.
    static void markedprofile(const std::string& name) { put(name, profile(2, 1, {3, 2}) + name + "\r\n"); }
};

TEST_F(FlowOnDrives, TypedProfileNamesAndTheFilesTheyOpen)
{
    // The same names lie in several places: D.PRO and DEMO.PRO exist both here and on a drive. As
    // each file ends with its own path, its contents tell which one was opened.
    for (const char* f : {"cdrv/demo.pro", "home/DEMO.PRO", "floppy/Survey.pro", "floppy/Sub/x.PRO", "floppy/D.PRO",
                          "D.PRO", "DEMO.PRO", "Sub/Y.pro"})
        markedprofile(f);
    struct pcase {
        const char* typed;
        const char* name;  // as the screens show it
        const char* host;  // the file combined, or "" for none
        bool nodrivec;     // VOXTAL_DRIVE_C unset: C is the home directory
    } cases[] = {
        {"c:demo", "C:DEMO.PRO", "cdrv/demo.pro", false},
        {"C:Demo.Pro", "C:DEMO.PRO", "cdrv/demo.pro", false},
        {"c:demo", "C:DEMO.PRO", "home/DEMO.PRO", true},
        {"A:SURVEY", "A:SURVEY.PRO", "floppy/Survey.pro", false},
        {"a:survey", "A:SURVEY.PRO", "floppy/Survey.pro", false},
        {"a:\\sub\\x", "A:\\SUB\\X.PRO", "floppy/Sub/x.PRO", false},
        {"a:sub\\x", "A:SUB\\X.PRO", "floppy/Sub/x.PRO", false},
        {"a:..\\d.pro", "A:..\\D.PRO", "floppy/D.PRO", false},
        {"\\demo", "\\DEMO.PRO", "DEMO.PRO", false},
        {"\\sub\\y", "\\SUB\\Y.PRO", "Sub/Y.pro", false},
        {"demo", "DEMO.PRO", "DEMO.PRO", false},
        {"b:survey", "B:SURVEY.PRO", "", false},
        {"e:survey", "E:SURVEY.PRO", "", false},
        {"a:demo", "A:DEMO.PRO", "", false},
        {"c:survey", "C:SURVEY.PRO", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.nodrivec ? " (C is home)" : ""));
        if (c.nodrivec) {
            unsetenv("VOXTAL_DRIVE_C");
            setenv("HOME", (dir / "home").c_str(), 1);
        } else {
            setenv("VOXTAL_DRIVE_C", (dir / "cdrv").c_str(), 1);
        }
        // A copy left by the earlier case would hide that this one made none.
        std::filesystem::remove("combined.pro");
        flow("\r" + std::string(c.typed) + "\rdemo\rdemo2\r");
        EXPECT_TRUE(screenis(confirmation(c.name, "DEMO.DTA", "DEMO2.DTA")));
        auto end = flow("\r" + std::string(c.typed) + "\rdemo\rdemo2\ry");
        EXPECT_TRUE(end.inputended);
        if (*c.host) {
            EXPECT_TRUE(rowis(5, 5, "The combined data has been placed in the File <COMBINED.DTA>", G));
            // Comparing the contents proves which of the equally named profiles was used.
            EXPECT_EQ(get("combined.pro"), get(c.host));
        } else {
            EXPECT_TRUE(rowis(5, 5, "Can't find " + std::string(c.name) + " in this directory", G));
            EXPECT_TRUE(rowis(7, 5, "PRESS A KEY", G));
            EXPECT_FALSE(exists("combined.pro"));
        }
    }
}

TEST_F(FlowOnDrives, DataFilesOnDrives)
{
    // Tallies of two machines, each under the same name: one here, one on
    // the floppy; the profile on C. The outputs stay here.
    put("floppy/demo.dta", get("DEMO2.DTA"));
    std::filesystem::remove("DEMO2.DTA");
    std::filesystem::rename("DEMO.PRO", "cdrv/DEMO.PRO");
    // The two names differ only by the drive, and that is enough to pass the same-name check.
    flow("\rc:demo\rdemo\ra:demo\r");
    EXPECT_TRUE(screenis(confirmation("C:DEMO.PRO", "DEMO.DTA", "A:DEMO.DTA")));
    auto end = flow("\rc:demo\rdemo\ra:demo\ryy");
    EXPECT_FALSE(end.inputended);
    std::string body;
    for (int i = 0; i < 10; ++i)
        body += std::to_string(4 + 2 * i) + "," + std::to_string(6 + 2 * i) + "\r\n";
    EXPECT_EQ(get("combined.dta"), "7,2,0,11,3\r\n" + body);
    EXPECT_EQ(get("combined.pro"), get("cdrv/DEMO.PRO"));
    EXPECT_EQ(get("voxtal.def"), "\"\",0,0");
    // The two entries are the directory Sub and demo.dta, both put there by the test.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("floppy"), {}), 2) << "nothing written to the floppy";

    // The same the other way round, and a drive that isn't there.
    flow("\rc:demo\ra:demo\rdemo\ryy");
    EXPECT_EQ(get("combined.dta"), "7,2,0,11,3\r\n" + body);
    // Drive B has no variable and drive E points to a missing directory; both end in the ordinary
    // message for a missing file.
    flow("\rc:demo\rb:demo\rdemo\ry");
    EXPECT_TRUE(rowis(5, 5, "Can't find first data file. Press a key", G));
    flow("\rc:demo\rdemo\re:demo\ry");
    EXPECT_TRUE(rowis(5, 5, "Can't find second data file. Press a key", G));
    flow("\rc:demo\rdemo\rc:demo\ry");
    EXPECT_TRUE(rowis(5, 5, "Can't find second data file. Press a key", G)) << "not this directory's DEMO.DTA";
}

}  // namespace
