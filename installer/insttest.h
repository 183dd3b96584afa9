// What the installer tests share: a scratch tree with a drive C, a package
// directory of the nine files as the working directory, and the memory
// console.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/binfile.h"
#include "dos/drives.h"
#include "dos/fileseams.h"
#include "dos/processseams.h"
#include "dos/terminalseams.h"
#include "installer/instfiles.h"
#include "installer/instmain.h"
#include "testkit/files.h"
#include "testkit/flow.h"
#include "toolkit/mycsrlib.h"

namespace fs = std::filesystem;

using testkit::mtimeof;
using testkit::readfile;
using testkit::sametime;
using testkit::setmtime;
using testkit::writefile;

// Lays out <tmp>/c (drive C) and <tmp>/pkg (the package, the working
// directory); undoes it all afterwards.
class Scratch : public ::testing::Test {
protected:
    fs::path tmp, drivec, pkg;
    std::string oldcwd;
    rlimit oldfsize{};

    void SetUp() override
    {
        if (!tmp.empty())
            TearDown();  // a table test sets up again per case
        char buf[PATH_MAX];
        oldcwd = getcwd(buf, sizeof buf) ? buf : "/";
        // A copy that goes wrong (a failed read taken as data) must fail
        // the test, not fill the disk.
        getrlimit(RLIMIT_FSIZE, &oldfsize);
        rlimit lim = oldfsize;
        lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, rlim_t{256} << 20);
        setrlimit(RLIMIT_FSIZE, &lim);
        signal(SIGXFSZ, SIG_IGN);
        // Nor loop for ever: the alarm ends the test program.
        alarm(60);
        tmp = testkit::maketempdir("voxinst");
        ASSERT_FALSE(tmp.empty());
        drivec = tmp / "c";
        pkg = tmp / "pkg";
        fs::create_directories(drivec);
        fs::create_directories(pkg);
        setenv("VOXTAL_DRIVE_C", drivec.c_str(), 1);
        for (char d = 'A'; d <= 'H'; ++d)
            if (d != 'C')
                unsetenv((std::string("VOXTAL_DRIVE_") + d).c_str());
        ASSERT_EQ(chdir(pkg.c_str()), 0);
        drvreset();
        setwritecheck(nullptr);
        setnamednew(false);
        memconsole();
        runinprocess();
        clearlastshell();
    }

    void TearDown() override
    {
        setwritecheck(nullptr);
        setnamednew(false);
        drvreset();
        if (chdir(oldcwd.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << oldcwd;
        testkit::removetree(tmp);
        tmp.clear();
        setrlimit(RLIMIT_FSIZE, &oldfsize);
        alarm(0);
    }

    void package() { packagefiles(pkg); }

    // Another drive letter on a directory of its own.
    fs::path adddrive(char letter)
    {
        fs::path d = tmp / std::string(1, static_cast<char>(letter - 'A' + 'a'));
        fs::create_directories(d);
        setenv((std::string("VOXTAL_DRIVE_") + letter).c_str(), d.c_str(), 1);
        return d;
    }
};

// Keys that take a snapshot of the screen each time one is asked for, so a
// test sees every screen the flow waited on.
struct snapshot {
    screenbuf scr;
    int x, y;
    bool cursor;
    long beeps;
    std::string text(int col, int row, int n) const
    {
        std::string s;
        for (int k = 0; k < n; ++k)
            s += static_cast<char>(scr[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1 + k)].ch);
        return s;
    }
    uint8_t attr(int col, int row) const
    {
        return scr[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)].attr;
    }
    // The attribute of a run, or -1 when it changes along it.
    int runattr(int col, int row, int n) const
    {
        int a = attr(col, row);
        for (int k = 1; k < n; ++k)
            if (attr(col + k, row) != a)
                return -1;
        return a;
    }
};

inline std::vector<int> snapscript;
inline std::size_t snappos = 0;
inline std::vector<snapshot> snaps;
// Snapshots taken as a beep sounds: a failure screen beeps before it writes
// its message, so these show the screen it is written over.
inline std::vector<snapshot> beepsnaps;

inline snapshot snapnow() { return {screen(), cursorcol(), cursorrow(), cursorvisible(), beepcount()}; }

inline void snapbeep() { beepsnaps.push_back(snapnow()); }

inline int snapkey()
{
    snaps.push_back(snapnow());
    if (snappos >= snapscript.size())
        return -1;
    return snapscript[snappos++];
}

inline void snapkeys(std::vector<int> keys)
{
    snapscript = std::move(keys);
    snappos = 0;
    snaps.clear();
    beepsnaps.clear();
    setkeysource(snapkey);
    setbeephook(snapbeep);
}

// The frame and shadows of a mywindow1 box as a snapshot shows them.
inline void expectbox(const snapshot& s, int l, int t, int r, int b)
{
    for (int y = t; y <= b + 1; ++y)
        for (int x = l; x <= r; ++x) {
            int want = -1;
            if (y == b + 1)
                want = x > l ? 0xDF : -1;
            else if (x == r)
                want = 0xDB;
            else if (y == t)
                want = x == l ? 0xC9 : x == r - 1 ? 0xBB : 0xCD;
            else if (y == b)
                want = x == l ? 0xC8 : x == r - 1 ? 0xBC : 0xCD;
            else if (x == l || x == r - 1)
                want = 0xBA;
            if (want < 0)
                continue;
            EXPECT_EQ(s.text(x, y, 1)[0], static_cast<char>(want)) << x << "," << y;
            EXPECT_EQ(s.attr(x, y), y == b + 1 ? 0x10 : 0x70) << x << "," << y;
        }
    if (r < 80) {
        EXPECT_EQ(s.attr(r + 1, t) & 0x70, 0x10) << "blue right of the box";
    }
}
