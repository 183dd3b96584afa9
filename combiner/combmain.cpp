/*
 * Runs one combining session at the console: it reads the settings, asks for the names, shows them
 * for confirmation, hands them to combine() and leaves through the exit rule. A name dialog draws
 * its frame and text, loops on its input field until checkname accepts the answer, and returns the
 * name in upper case with its extension. vxtladd keeps the answers in its own buffers and passes
 * them down as views, which stay valid because resultscr does not return. The colours are shared
 * console state: the dialogs expect light grey on blue on entry and set it again before they
 * return.
 */
#include "combiner/combmain.h"

#include <cstdint>

#include "combiner/combexit.h"
#include "combiner/combine.h"
#include "combiner/settings.h"
#include "dos/files/dosname.h"
#include "dos/screen/console.h"
#include "dos/shared/textbuf.h"
#include "dos/terminal/keyboard.h"
#include "toolkit/framelib.h"
#include "toolkit/mycsrlib.h"
#include "toolkit/myinplib.h"

namespace {

// The empty case needs its own start of 0, since substr(1) on an empty view throws
// std::out_of_range.
std::string frontclip(std::string_view s) { return std::string(s.substr(s.empty() ? 0 : 1)); }

std::string dropblanks(std::string s)
{
    while (!s.empty() && s[0] == ' ')
        s = frontclip(s);
    return s;
}

// Rejects (message) or completes a typed file name.
struct namecheck {
    std::string name;
    std::string_view msg;
};

// Expects s in upper case, as the search for ext is case-sensitive. The limit of 8 holds only
// without a period and counts a drive or path too: A:SURVEY is exactly 8 and becomes A:SURVEY.PRO.
namecheck checkname(std::string s, std::string_view ext)
{
    bool period = s.find('.') != std::string::npos;
    if (period && s.find(ext) == std::string::npos)
        return {s, "Incorrect extension. Press a key to try again"};
    if (s.size() > 8 && !period)
        return {s, "File name too long. Press a key to try again"};
    if (!period)
        s += ext;
    return {s, {}};
}

}  // namespace

std::string getdrv()
{
    frame(5, 15, 3, 79);
    gotoxy(10, 7);
    cputs("Please enter the Drive letter or complete Directory/Path for");
    gotoxy(10, 8);
    cputs("the files that hold the profile file (.PRO) and data files (.DTA)");
    gotoxy(10, 9);
    cputs("that you wish to combine");
    gotoxy(10, 11);
    cputs("Press ENTER for current Drive/Directory");
    gotoxy(9, 13);
    textcolor(14);
    textbackground(5);
    cputs("[                              ]");
    gotoxy(10, 13);
    // Blanks go before the length is tested, so "   b" counts as a lone letter and gives B:.
    std::string s = dropblanks(dosupper(inpstr(30)));
    if (s.size() == 1)
        s += ':';
    // The field left yellow on magenta as the current colours, and clrscr fills the screen with
    // the current ones, so grey on blue has to come back first.
    textcolor(7);
    textbackground(1);
    clrscr();
    return s;
}

std::string getpronme()
{
    clrscr();
    frame(5, 15, 3, 78);
    gotoxy(8, 7);
    cputs("Please enter the name of the ");
    textcolor(14);
    cputs("PROFILE");
    textcolor(7);
    cputs(" file which was used to create");
    gotoxy(8, 8);
    cputs("EACH of the two data files that are to be combined");
    gotoxy(8, 9);
    cputs("It will have the extension <.PRO>.");
    gotoxy(8, 10);
    cputs("(or press ENTER alone to exit)");
    for (;;) {
        gotoxy(8, 12);
        textcolor(14);
        textbackground(5);
        cputs("[            ]");
        gotoxy(9, 12);
        std::string s = dosupper(inpstr(12));
        textcolor(7);
        textbackground(1);
        // Dropping the blanks before the empty test makes an answer of blanks alone an exit too.
        s = dropblanks(s);
        if (s.empty())
            endit();
        namecheck nc = checkname(s, ".PRO");
        if (nc.msg.empty()) {
            textcolor(7);
            textbackground(1);
            clrscr();
            return nc.name;
        }
        // A rejected answer stays visible in the field until a key is pressed; the next pass draws
        // empty brackets over it.
        cursoff();
        beep();
        gotoxy(8, 14);
        cputs(nc.msg);
        waitkey();
        textcolor(14);
    }
}

// Unlike getpronme, it leaves its screen up when it accepts a name; the next dialog or confirmscr
// clears it. The same-name message in vxtladd relies on this, as it goes on row 15 of the frame
// still showing.
std::string getinfil(int mark)
{
    clrscr();
    frame(5, 16, 3, 78);
    gotoxy(8, 7);
    cputs("Please enter the name of the ");
    textcolor(14);
    cputs(mark == 0 ? "FIRST DATA" : "SECOND DATA");
    textcolor(7);
    cputs(" file to combine.");
    gotoxy(8, 8);
    cputs("This must have been created with the profile file just entered, even");
    gotoxy(8, 9);
    cputs("if you have had to change its name to avoid conflict with the second");
    gotoxy(8, 10);
    cputs("data file to be combined with it. It will have the extension <.DTA>.");
    gotoxy(8, 11);
    cputs("(or press ENTER to exit)");
    for (;;) {
        gotoxy(8, 13);
        textcolor(14);
        textbackground(5);
        cputs("[            ]");
        gotoxy(9, 13);
        std::string s = dosupper(inpstr(12));
        textcolor(7);
        textbackground(1);
        if (s.empty())
            endit();
        s = dropblanks(s);
        namecheck nc = checkname(s, ".DTA");
        if (nc.msg.empty())
            return nc.name;
        cursoff();
        beep();
        gotoxy(8, 15);
        cputs(nc.msg);
        waitkey();
        textcolor(14);
        curson();
        // The next pass redraws only the field on row 13, so the message has to be wiped here,
        // with as many spaces as it has characters.
        gotoxy(8, 15);
        cputs(std::string(nc.msg.size(), ' '));
    }
}

bool confirmscr(std::string_view profils, std::string_view dtafil1s, std::string_view dtafil2s)
{
    clrscr();
    cursoff();
    frame(5, 18, 3, 78);
    gotoxy(7, 7);
    cputs("Let's check this:");
    gotoxy(7, 9);
    cputs("Both Data Files have been created with profile file ");
    textcolor(14);
    cputs(profils);
    cputs(".");
    gotoxy(7, 10);
    textcolor(7);
    cputs("or a duplicate.");
    gotoxy(7, 12);
    cputs("The data in Data File ");
    textcolor(14);
    cputs(dtafil2s);
    textcolor(7);
    gotoxy(7, 13);
    cputs("will be combined with data in Data File ");
    textcolor(14);
    cputs(dtafil1s);
    textcolor(7);
    gotoxy(7, 14);
    cputs("and the result will be a new date file named ");
    textcolor(14);
    cputs("COMBINED.DTA");
    textcolor(7);
    cputs(".");
    gotoxy(7, 16);
    cputs("Is this correct? (Y/N)");
    for (;;) {
        int k = getch();
        if (k == 'Y' || k == 'y')
            return true;
        if (k == 'N' || k == 'n')
            return false;
        // An extended key is one key: its scan code does not answer
        // (Shift+F6 is 'Y', Alt+2 'y', Alt+F7 'n').
        if (k == 0)
            getch();
        beep();
    }
}

void resultscr(int16_t skippge, std::string_view dfds)
{
    clrscr();
    gotoxy(5, 5);
    cputs("The combined data has been placed in the File <COMBINED.DTA>");
    gotoxy(5, 6);
    cputs("and a new duplicate profile file named <COMBINED.PRO> has been created");
    gotoxy(5, 7);
    cputs("PRESS ANY KEY");
    waitkey();
    clrscr();
    gotoxy(5, 24);
    cursoff();
    cputs("*<please wait>*");
    exitrule(skippge, dfds);
}

void vxtladd()
{
    textbuf<31> dfds, profils, dtafil1s, dtafil2s;
    int16_t skippge = 0;
    textcolor(7);
    textbackground(1);
    clrscr();
    readinfo(dfds, skippge);
    // Case matters here: getdrv answers in upper case, so a path stored as CURRENT still brings up
    // the dialog.
    if (dfds.view() != "current")
        dfds.set(getdrv());
    // N at the confirmation asks for the three names again, but not for the drive.
    for (;;) {
        profils.set(getpronme());
        dtafil1s.set(getinfil(0));
        for (;;) {
            dtafil2s.set(getinfil(1));
            // The completed names are compared as text, so demo and DEMO.DTA are the same while
            // A:DEMO.DTA and DEMO.DTA differ. Only the second name is asked again.
            if (dtafil2s.view() != dtafil1s.view())
                break;
            beep();
            gotoxy(8, 15);
            cursoff();
            cputs("Both data files can not have the same name. Press a key");
            waitkey();
            curson();
        }
        if (confirmscr(profils.view(), dtafil1s.view(), dtafil2s.view()))
            break;
    }
    combine(profils.view(), dtafil1s.view(), dtafil2s.view(), skippge, dfds.view());
    resultscr(skippge, dfds.view());
}
