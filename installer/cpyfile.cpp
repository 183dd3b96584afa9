#include "installer/cpyfile.h"

#include <array>
#include <cstdint>

#include "dos/binfile.h"
#include "dos/console.h"
#include "dos/keyboard.h"
#include "dos/process.h"
#include "toolkit/mycsrlib.h"

namespace {

// The one transfer buffer of the program.
std::array<char, 4096> buff;

[[noreturn]] void failscreen(int x, std::string_view message, std::string_view name)
{
    gotoxy(x, 16);
    putch(7);
    cputs(message);
    gotoxy(33, 17);
    cputs(name);
    gotoxy(35, 19);
    cputs("PRESS A KEY");
    getche();
    textcolor(7);
    textbackground(0);
    clrscr();
    curson();
    endprog(0);
}

}  // namespace

void cpyfile(std::string_view srce, std::string_view dest)
{
    // Opened for reading only, since Linux refuses to open a running
    // program (this installer is on its own list) for writing; the rule
    // that a source must be writable is kept by asking separately.
    int inhandle = binopen(srce, O_RDONLY);
    if (inhandle < 0 || !binwritable(srce)) {
        if (inhandle >= 0)
            binclose(inhandle);
        failscreen(27, "Can't open source file ", srce);
    }

    // Started from the target directory, the destination is the source:
    // it already is what the copy would make it.
    if (binsamefile(inhandle, dest)) {
        binclose(inhandle);
        return;
    }

    // An existing read-only destination fails, even for the superuser.
    int outhandle = binopen(dest, O_WRONLY | O_CREAT);
    if (outhandle >= 0 && !binwritable(dest)) {
        binclose(outhandle);
        outhandle = -1;
    }
    if (outhandle < 0) {
        binclose(inhandle);
        failscreen(26, "Can't open destination file ", dest);
    }

    ftime srcefil;
    bool stamped = getftime(inhandle, &srcefil) == 0;

    bool ok = true;
    int64_t total = 0;
    for (;;) {
        int bytes = binread(inhandle, buff.data(), buff.size());
        if (bytes < 0) {
            ok = false;
            break;
        }
        if (bytes == 0)
            break;
        if (binwrite(outhandle, buff.data(), static_cast<unsigned>(bytes)) != bytes) {
            ok = false;
            break;
        }
        total += bytes;
    }
    // Only now: the destination may have been longer than the source.
    if (ok && binchsize(outhandle, total) != 0)
        ok = false;
    if (ok && stamped)
        setftime(outhandle, &srcefil);
    if (ok)
        keepexec(inhandle, outhandle);
    binclose(inhandle);
    if (binclose(outhandle) != 0)
        ok = false;
    // A half-made copy must not pass for an installed file.
    if (!ok) {
        binremove(dest);
        failscreen(26, "Error in copying file ", dest);
    }
}
