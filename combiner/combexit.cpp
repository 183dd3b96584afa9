#include "combiner/combexit.h"

#include <cerrno>

#include "combiner/settings.h"
#include "dos/console.h"
#include "dos/failnote.h"
#include "dos/keyboard.h"
#include "dos/process.h"
#include "dos/progstart.h"
#include "dos/textfile.h"
#include "toolkit/mycsrlib.h"

void writeerror(std::string_view output, int err)
{
    dosfailnote("Error in writing file to drive", output, err);
    clrscr();
    beep();
    cursoff();
    gotoxy(5, 5);
    cputs("Error in writing file to drive");
    gotoxy(5, 6);
    cputs("Press a key");
    waitkey();
}

void endit()
{
    writeinfo("", 0);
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
        writeerror("voxtal.def", tlasterror());
        endit();
    }
    startprog("voxtal.exe", "voxtal.exe");
    failnote("Cannot find file VOXTAL.EXE", fullhostpath("voxtal.exe"), errno);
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
