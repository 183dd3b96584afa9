#include "installer/instmain.h"

#include <unistd.h>

#include <climits>
#include <string>

#include "dos/files/dosname.h"
#include "dos/files/drives.h"
#include "dos/processes/command.h"
#include "dos/processes/failnote.h"
#include "dos/processes/process.h"
#include "dos/processes/usershell.h"
#include "dos/screen/console.h"
#include "dos/shared/textbuf.h"
#include "dos/terminal/keyboard.h"
#include "installer/cpyfile.h"
#include "packagefiles.h"
#include "toolkit/myboxlib.h"
#include "toolkit/mycsrlib.h"

// Nine, in the order of package/files.txt.
const std::array<const char*, 9> filenms = std::to_array(packagefiles);

const std::array<shellcmd, 8> shellcmds = {{
    {"voxtal", "VOXTAL.EXE"},
    {"VOXTAL", "VOXTAL.EXE"},
    {"vxtladd", "VXTLADD.EXE"},
    {"VXTLADD", "VXTLADD.EXE"},
    {"rizadi", "RIZADI.EXE"},
    {"RIZADI", "RIZADI.EXE"},
    {"davevezi", "DAVEVEZI.EXE"},
    {"DAVEVEZI", "DAVEVEZI.EXE"},
}};

namespace {

void at(int x, int y, std::string_view s)
{
    gotoxy(x, y);
    cputs(s);
}

void blackongrey()
{
    textcolor(0);
    textbackground(7);
}

void yellowonmagenta()
{
    textcolor(14);
    textbackground(5);
}

void lines(int x, int y, int n)
{
    gotoxy(x, y);
    for (int k = 0; k < n; ++k)
        putch(196);
}

// A text of a dialog at its column; the rows are the dialogs' own.
struct boxtext {
    int x;
    const char* text;
};

// What the drive and the path dialog share: the question on rows 7 to 9
// and the label on row 11 in black on grey, the separator of n lines on
// row 12 and the prompt on row 13 in yellow on magenta.
void dialogtexts(const std::array<boxtext, 3>& question, int n, boxtext prompt, boxtext label)
{
    blackongrey();
    for (int k = 0; k < 3; ++k)
        at(question[static_cast<std::size_t>(k)].x, 7 + k, question[static_cast<std::size_t>(k)].text);
    lines(21, 12, n);
    yellowonmagenta();
    at(prompt.x, 13, prompt.text);
    blackongrey();
    at(label.x, 11, label.text);
}

// The field on row 11 from column x: a blank, the value, a blank, in
// yellow on magenta.
void dialogfield(int x, std::string_view value)
{
    yellowonmagenta();
    gotoxy(x, 11);
    putch(' ');
    cputs(value);
    putch(' ');
}

// Esc in a dialog or at the confirmation: nothing has been created.
[[noreturn]] void quit()
{
    textcolor(7);
    textbackground(0);
    curson();
    clrscr();
    endprog(0);
}

// The next key of a dialog. Enter and Esc are taken before anything else,
// even right after a 0, and Esc ends the installer; otherwise a 0 is noted
// and the code after it comes back marked as extended.
char dialogkey(bool* extended)
{
    *extended = false;
    for (;;) {
        auto ch = static_cast<char>(getch());
        if (ch == 13) {
            *extended = false;
            return ch;
        }
        if (ch == 27)
            quit();
        if (ch != 0)
            return ch;
        *extended = true;
    }
}

// The dialogs' box; the path dialog and the confirmation draw it one
// column wider.
struct geometry {
    int left, top, right, bot, width;
};

void drivedialog(textbuf<27>& dfds, const geometry& g)
{
    textbackground(1);
    clrscr();
    curson();
    mywindow1(g.left, g.top, g.right, g.bot);
    dialogtexts({{{22, "Please specify the disk drive where"},
                  {22, "VOXTAL will reside."},
                  {22, "(Hard Drive or 720K or larger floppy)"}}},
                g.width - 2, {23, " Change letter or ENTER to accept "}, {27, "(target drive): "});
    dfds.set("C");
    dialogfield(42, dfds.view());
    gotoxy(43, 11);

    for (;;) {
        bool extended;
        char ch = dialogkey(&extended);
        if (ch == 13)
            break;
        if (extended || ch == 8)
            continue;
        ch = dosupc(ch);
        if (ch >= 'A' && ch <= 'H') {
            dfds.set(std::string_view(&ch, 1));
            gotoxy(43, 11);
            putch(ch);
            gotoxy(43, 11);
        } else {
            gotoxy(43, 11);
            putch(dfds.s[0]);
            gotoxy(43, 11);
            beep();
        }
    }
}

void pathdialog(textbuf<26>& path, const geometry& g)
{
    textcolor(0);
    mywindow1(g.left, g.top, g.right + 1, g.bot);
    dialogtexts({{{22, "Please specify the subdirectory where"},
                  {22, "VOXTAL files will reside."},
                  {23, "(No other files will be disturbed)"}}},
                g.width - 1, {24, " Change Path or ENTER to accept "}, {22, "(target path): "});
    path.set("\\VXTL");
    dialogfield(36, path.view());
    gotoxy(42, 11);

    // editing: the first key has replaced the default.
    bool editing = false;
    for (;;) {
        bool extended;
        char ch = dialogkey(&extended);
        if (ch == 13)
            break;
        if (extended) {
            if (ch != scanleft && ch != scandel)
                continue;
            ch = 8;
        }
        // Codes from 128 up fall outside either way: below "0" as signed
        // chars, above "z" as unsigned ones.
        if (ch != 8 && (ch < 48 || ch > 122))
            continue;
        ch = dosupc(ch);
        if (!editing) {
            editing = true;
            gotoxy(38, 11);
            for (int k = 0; k < 21; ++k)
                putch(' ');
            gotoxy(38, 11);
            path.cut(1);
            if (ch != 8) {
                path.add(ch);
                putch(ch);
            }
        } else if (ch == 8) {
            if (path.len > 1) {
                path.cut(path.len - 1);
                putch(8);
                putch(' ');
                putch(8);
            }
        } else if (path.len - 1 < 22) {
            path.add(ch);
            putch(ch);
        }
    }
}

// True for Yes: Y or Enter, or any other key but N and Esc, which beeps.
// False for No (N): a new pass through the dialogs.
bool confirm(const textbuf<27>& dfds, const geometry& g)
{
    textcolor(0);
    mywindow1(g.left, g.top, g.right + 1, g.bot);
    int len = static_cast<int>(dfds.len) / 2;
    blackongrey();
    at(30, 7, "Directory and Path = ");
    at(34, 13, "(Esc = Exit)");
    textcolor(14);
    at(41 - len, 9, dfds.view());
    textcolor(0);
    at(28, 11, "Is this correct? (");
    textcolor(14);
    cputs("Y");
    textcolor(0);
    cputs("//N)");

    int ch = getch();
    switch (ch) {
        case 'Y':
        case 'y':
        case 13:
            return true;
        case 'N':
        case 'n':
            return false;
        case 27:
            quit();
        default:
            // An extended key is one key: its scan code is taken with it, so
            // that it does not answer the next prompt.
            if (ch == 0)
                getch();
            beep();
            return true;
    }
}

// Shows the copy screen and copies the package files one by one into the
// chosen directory, each named on the screen as it goes.
void copypackage(textbuf<27>& dfds)
{
    textbackground(1);
    clrscr();
    mywindow1(20, 2, 61, 23);
    textbackground(7);
    int len = static_cast<int>(dfds.len) / 2;
    textcolor(0);
    at(30, 4, "Copying VOXTAL Files to ");
    at(40 - len, 5, dfds.view());
    if (dfds.view().back() != '\\')
        dfds.add('\\');
    cursoff();
    textcolor(128);
    at(34, 16, "<");
    textcolor(0);
    cputs("Please wait");
    textcolor(128);
    cputs(">");
    textcolor(0);

    textbuf<40> sourcefile;
    textbuf<40> destfile;
    textbuf<50> temp;
    for (int i = 0; i < static_cast<int>(filenms.size()); ++i) {
        const char* name = filenms[static_cast<std::size_t>(i)];
        gotoxy(30, 6 + i);
        cputs("Copying ");
        cputs(name);
        sourcefile.set(name);
        destfile.set(name);
        temp.set(dfds.view());
        temp.add(destfile.view());
        cpyfile(sourcefile.view(), temp.view());
    }
    dfds.cut(dfds.len - 1);
}

// Read on the way out, once the screens are gone: where the files are, on
// the host and as the screens called them, and how to get back.
std::string shellnote(std::string_view dfds)
{
    std::array<char, PATH_MAX> cwd{};
    std::string host = ::getcwd(cwd.data(), cwd.size()) ? cwd.data() : fullhostpath(dfds);
    return "VOXTAL is installed in " + host + " (" + std::string(dfds) +
           "). A shell starts there: type voxtal to run it, exit to return.";
}

void finalscreen(const textbuf<27>& dfds)
{
    int len = static_cast<int>(dfds.len) / 2;
    blackongrey();
    at(24, 16, "The VOXTAL files are now installed");
    at(31, 17, "in Drive/Directory ");
    at(40 - len, 18, dfds.view());
    yellowonmagenta();
    at(30, 19, " Press a key to Exit ");
    blackongrey();
    at(27, 21, "Then type <voxtal> and ENTER");
    at(32, 22, "to run the program.");
    waitkeye();
}

}  // namespace

void instmain()
{
    int left = 20, top = 5, right = 61, bot = 14;
    const geometry g{left, top, right, bot, right - left};
    textbuf<27> dfds;
    textbuf<4> drive;
    textbuf<26> path;

    bool yes;
    do {
        path.set("");
        drivedialog(dfds, g);
        dfds.add(':');
        drive.set(dfds.view());
        if (dfds.s[0] != 'A' && dfds.s[0] != 'B') {
            pathdialog(path, g);
            dfds.add(path.view());
        }
        yes = confirm(dfds, g);
    } while (!yes);

    if (dfds.len > 2)
        dosmkdir(dfds.view());
    copypackage(dfds);
    finalscreen(dfds);

    textcolor(7);
    textbackground(0);
    clrscr();
    curson();
    runcmd(drive.view());
    // A and B have no path: the user ends in the drive's root.
    doschdir(path.len > 0 ? path.view() : std::string_view("\\"));
    endinshell(shellnote(dfds.view()), shellcmds);
}
