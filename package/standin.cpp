// Stand-in for one of the package's other programs, which are not part of
// this system. It says so, and the main program's stand-in also shows the
// settings record the combiner handed it, so the hand-off can be seen.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "dos/files/dosname.h"
#include "dos/processes/failnote.h"
#include "dos/processes/process.h"
#include "dos/screen/console.h"
#include "dos/terminal/keyboard.h"
#include "dos/terminal/terminal.h"
#include "toolkit/framelib.h"
#include "toolkit/mycsrlib.h"

#ifndef STANDIN_NAME
#define STANDIN_NAME "VOXTAL.EXE"
#endif

namespace {

// A file's bytes are shown only as printable ASCII, never raw.
std::string printable(std::string_view s)
{
    std::string r;
    for (char c : s)
        r += (c >= 32 && c < 127) ? c : '?';
    return r;
}

// The record: quote, path, quote, comma, code, comma, page.
void showsettings()
{
    std::string name = findentry(".", "voxtal.def");
    conflush();
    std::FILE* f = name.empty() ? nullptr : std::fopen(name.c_str(), "rb");
    gotoxy(8, 10);
    if (!f) {
        cputs("No settings file voxtal.def in this directory.");
        return;
    }
    std::array<char, 128> buf{};
    std::size_t n = std::fread(buf.data(), 1, buf.size() - 1, f);
    std::fclose(f);
    std::string_view rec(buf.data(), n);
    cputs("Settings record in voxtal.def: ");
    textcolor(14);
    cputs(printable(rec.substr(0, 40)));
    textcolor(7);

    std::string path, code, page;
    std::size_t q1 = rec.find('"'), q2 = rec.find('"', q1 == rec.npos ? 0 : q1 + 1);
    if (q1 != rec.npos && q2 != rec.npos) {
        path = rec.substr(q1 + 1, q2 - q1 - 1);
        std::string_view rest = rec.substr(q2 + 1);
        std::size_t c1 = rest.find(','), c2 = rest.find(',', c1 == rest.npos ? 0 : c1 + 1);
        if (c1 != rest.npos && c2 != rest.npos) {
            code = rest.substr(c1 + 1, c2 - c1 - 1);
            page = rest.substr(c2 + 1);
        }
    }
    const std::pair<const char*, std::string> fields[] = {{"path", path}, {"code", code}, {"page", page}};
    int row = 12;
    for (const auto& [label, value] : fields) {
        gotoxy(10, row++);
        cputs(label);
        cputs(" = ");
        textcolor(14);
        cputs(printable(value).substr(0, 40));
        textcolor(7);
    }
}

}  // namespace

int main()
{
    // A refused terminal's line names this program, not the combiner.
    setnotename(STANDIN_NAME);
    coninit();
    textcolor(7);
    textbackground(1);
    clrscr();
    cursoff();
    frame(5, 18, 3, 78);
    gotoxy(8, 7);
    cputs(STANDIN_NAME " - stand-in");
    gotoxy(8, 8);
    cputs("The package's own program is not part of this system.");
    if (std::string_view(STANDIN_NAME) == "VOXTAL.EXE")
        showsettings();
    gotoxy(8, 16);
    cputs("PRESS A KEY");
    getch();
    textcolor(7);
    textbackground(0);
    clrscr();
    curson();
    endprog(0);
}
