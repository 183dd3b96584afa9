// Drives the toolkit on a real terminal: a frame (rows 5-18, columns 3-78),
// a box window (20,5,61,14), then a text field whose result is shown. The
// terminal tests run it in tmux; any key moves on to the next screen.
#include <string>

#include "dos/processes/process.h"
#include "dos/screen/console.h"
#include "dos/terminal/keyboard.h"
#include "dos/terminal/terminal.h"
#include "toolkit/framelib.h"
#include "toolkit/myboxlib.h"
#include "toolkit/mycsrlib.h"
#include "toolkit/myinplib.h"

namespace {

void bluescreen(const char* title)
{
    textcolor(7);
    textbackground(1);
    clrscr();
    cputs(title);
}

}  // namespace

int main()
{
    coninit();
    cursoff();
    bluescreen("Frame - press a key");
    frame(5, 18, 3, 78);
    getch();

    bluescreen("Box - press a key");
    mywindow1(20, 5, 61, 14);
    getch();

    bluescreen("Field - type, then Enter");
    gotoxy(5, 3);
    cputs("Name: ");
    textcolor(14);
    textbackground(5);
    cputs("            ");
    gotoxy(11, 3);
    curson();
    std::string s = inpstr(12);

    textcolor(7);
    textbackground(1);
    gotoxy(5, 5);
    cputs("Entered: [" + s + "] - press a key");
    getch();
    textbackground(0);
    clrscr();
    endprog(0);
}
