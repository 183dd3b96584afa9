#include "combiner/combexit.h"

#include <cerrno>
#include <string>

#include "combiner/settings.h"
#include "dos/files/textfile.h"
#include "dos/processes/failnote.h"
#include "dos/processes/process.h"
#include "dos/processes/progstart.h"
#include "dos/screen/console.h"
#include "dos/terminal/keyboard.h"
#include "toolkit/mycsrlib.h"

namespace {

// The settings file was not written: already said after the screen, so a
// failure of the reset record after it is not said again.
bool defnoted = false;

void showwriteerror()
{
    clrscr();
    beep();
    cursoff();
    gotoxy(5, 5);
    cputs("Error in writing file to drive");
    gotoxy(5, 6);
    cputs("Press a key");
    waitkey();
}

// The settings file's failure after the screen: this layer's own words
// when it refused to write it, else what the system said.
void notedef()
{
    std::string_view cause = defcause();
    if (!cause.empty())
        dosfailnote("Error in writing file to drive", "voxtal.def", cause);
    else
        dosfailnote("Error in writing file to drive", "voxtal.def", deferror());
    defnoted = true;
}

}  // namespace

void writeerror(std::string_view output, int err)
{
    dosfailnote("Error in writing file to drive", output, err);
    showwriteerror();
}

void writeerror(std::string_view output, std::string_view cause)
{
    dosfailnote("Error in writing file to drive", output, cause);
    showwriteerror();
}

void endit()
{
    // The reset exit has no screen for it; the line after the screen says
    // that the record was not written, and why.
    if (!writeinfo("", 0) && !defnoted)
        notedef();
    tcloseall();
    textcolor(7);
    textbackground(0);
    clrscr();
    curson();
    endprog(0);
}

void saveinfo(std::string_view dfds)
{
    if (dfds.empty())
        dfds = "current";
    if (!writeinfo(dfds, 11)) {
        notedef();
        showwriteerror();
        endit();
    }
    // Only a program and settings no other user may have put or changed
    // here decide what runs in the combiner's place.
    std::string why = untrusted("voxtal.def");
    std::string what = "voxtal.def";
    int err = 0;
    if (why.empty()) {
        what = "voxtal.exe";
        startprog("voxtal.exe", "voxtal.exe", &why);
        err = errno;
    }
    if (why.empty())
        failnote("Cannot find file VOXTAL.EXE", fullhostpath("voxtal.exe"), err);
    else
        failnote("Cannot find file VOXTAL.EXE", fullhostpath(what),
                 why + (what == "voxtal.exe" ? ", so it is not started" : ", so voxtal.exe is not started"));
    beep();
    clrscr();
    gotoxy(5, 5);
    cputs("Cannot find file VOXTAL.EXE");
    gotoxy(5, 6);
    cputs("Press a key");
    gotoxy(5, 8);
    waitkey();
    endit();
}

void exitrule(int16_t skippge, std::string_view dfds)
{
    if (skippge == 1)
        saveinfo(dfds);
    endit();
}
