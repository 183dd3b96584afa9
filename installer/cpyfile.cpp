#include "installer/cpyfile.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <string>

#include "dos/files/binfile.h"
#include "dos/files/dropahead.h"
#include "dos/processes/failnote.h"
#include "dos/processes/process.h"
#include "dos/screen/console.h"
#include "dos/terminal/keyboard.h"
#include "toolkit/mycsrlib.h"

namespace {

// The one transfer buffer of the program, for copies the kernel can't make
// itself; large, since each block is a system call.
std::array<char, 1 << 20> buff;

// The screen shows the message and the DOS name; err is why, for the line
// on standard error after it.
[[noreturn]] void failscreen(int x, std::string_view message, std::string_view name, int err)
{
    dosfailnote(std::string(message) + std::string(name), name, err);
    gotoxy(x, 16);
    beep();
    cputs(message);
    gotoxy(33, 17);
    cputs(name);
    gotoxy(35, 19);
    cputs("PRESS A KEY");
    waitkeye();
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
        int err = inhandle < 0 ? errno : EACCES;
        if (inhandle >= 0)
            binclose(inhandle);
        failscreen(27, "Can't open source file ", srce, err);
    }

    // Started from the target directory, the destination is the source:
    // it already is what the copy would make it.
    if (binsamefile(inhandle, dest)) {
        binclose(inhandle);
        return;
    }

    // The copy is a new file that takes the destination's name only when
    // complete: a link there is replaced, never written through, and a
    // running program keeps its own file. An existing read-only
    // destination fails, even for the superuser.
    newfile out;
    if (bincreate(dest, &out) != 0) {
        int err = errno;
        binclose(inhandle);
        failscreen(26, "Can't open destination file ", dest, err);
    }

    // The old copy's cached pages go while the new one is made, so that the
    // rename over it waits for none; the source's never.
    struct stat src;
    bool known = ::fstat(inhandle, &src) == 0;
    dropahead drop;
    dastart(&drop, out.dirfd, out.name,
            [&](const struct stat& st) { return !known || (st.st_dev == src.st_dev && st.st_ino == src.st_ino); });
    int copied = copyinto(inhandle, &out, umaskbits(), 0);
    int err = errno;
    dastop(&drop);
    binclose(inhandle);
    if (copied != 0)
        failscreen(26, "Error in copying file ", dest, err);
}

int copyinto(int in, newfile* out, unsigned mask, unsigned add)
{
    bool ok = bincopy(in, out->fd, buff.data(), buff.size()) == 0;
    // Then its bits and its stamp, after the last change to the copy.
    unsigned mode;
    if (ok && (getfmode(in, &mode) != 0 || setfmode(out->fd, (mode & ~mask) | add) != 0))
        ok = false;
    if (!ok) {
        // A half-made copy never takes the name: the old file stays.
        int err = errno;
        rollbacknew(out);
        errno = err;
        return -1;
    }
    ftime srcefil;
    if (getftime(in, &srcefil) == 0)
        setftime(out->fd, &srcefil);
    return commitnew(out);
}
