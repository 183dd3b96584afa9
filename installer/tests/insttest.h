// What the installer tests share: a scratch tree with a drive C, a package
// directory of the nine files as the working directory, and the memory
// console.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/files/binfile.h"
#include "dos/files/drives.h"
#include "dos/processes/processseams.h"
#include "dos/seams/resetseams.h"
#include "installer/instmain.h"
#include "installer/tests/instfiles.h"
#include "testkit/files.h"
#include "testkit/flow.h"
#include "testkit/keyharness.h"
#include "testkit/screencheck.h"
#include "testkit/testdir.h"
#include "toolkit/mycsrlib.h"

namespace fs = std::filesystem;

using testkit::mtimeof;
using testkit::readfile;
using testkit::sametime;
using testkit::setmtime;
using testkit::writefile;

// Lays out <tmp>/c (drive C) and <tmp>/pkg (the package, the working
// directory); undoes it all afterwards.
class Scratch : public InTempDir {
protected:
    fs::path tmp, drivec, pkg;
    rlimit oldfsize{};

    void SetUp() override
    {
        InTempDir::SetUp();  // a table test sets up again per case
        // A copy that goes wrong (a failed read taken as data) must fail
        // the test, not fill the disk.
        getrlimit(RLIMIT_FSIZE, &oldfsize);
        rlimit lim = oldfsize;
        lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, rlim_t{256} << 20);
        setrlimit(RLIMIT_FSIZE, &lim);
        signal(SIGXFSZ, SIG_IGN);
        // Nor loop for ever: the alarm ends the test program.
        alarm(60);
        tmp = dir;
        for (char d = 'A'; d <= 'H'; ++d)
            unsetenv((std::string("VOXTAL_DRIVE_") + d).c_str());
        drivec = adddrive('C');
        pkg = tmp / "pkg";
        fs::create_directories(pkg);
        ASSERT_EQ(chdir(pkg.c_str()), 0);
        resetseams();
    }

    void TearDown() override
    {
        if (dir.empty())
            return;
        resetseams();
        InTempDir::TearDown();
        tmp.clear();
        setrlimit(RLIMIT_FSIZE, &oldfsize);
        alarm(0);
    }

    void package() { packagefiles(pkg); }
};

// Starts prog with the argument "60" (a stand-in that sleeps) and returns
// once it runs prog: the pipe's write end closes with the exec itself.
inline pid_t startfrom(const fs::path& prog)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        execl(prog.c_str(), prog.filename().c_str(), "60", static_cast<char*>(nullptr));
        char failed = 1;
        if (write(p[1], &failed, 1) < 0) {
        }
        _exit(127);
    }
    close(p[1]);
    char failed;
    ssize_t n;
    do
        n = read(p[0], &failed, 1);
    while (n < 0 && errno == EINTR);
    close(p[0]);
    if (pid > 0 && n != 0) {
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

inline void stop(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The frame and shadows of a mywindow1 box as a snapshot shows them, and
// the blue right of it.
inline void expectbox(const screensnap& s, int l, int t, int r, int b)
{
    EXPECT_TRUE(marksare(s.scr, wantscreen(0).shadowbox(l, t, r, b)));
    if (r < 80) {
        EXPECT_EQ(s.attr(r + 1, t) & 0x70, 0x10) << "blue right of the box";
    }
}

using testkit::currentumask;

// dest is an ordinary file of its own (no link, no second name) with the
// bytes and time of src and its permission bits less the umask, as the
// installer's copy makes it.
inline void expectcopyof(const fs::path& dest, const fs::path& src)
{
    struct stat d {
    }, f{};
    ASSERT_EQ(lstat(dest.c_str(), &d), 0) << dest;
    ASSERT_EQ(stat(src.c_str(), &f), 0) << src;
    EXPECT_TRUE(S_ISREG(d.st_mode)) << dest;
    EXPECT_EQ(d.st_nlink, 1u) << dest;
    EXPECT_EQ(d.st_mode & 07777, f.st_mode & 07777 & ~currentumask()) << dest;
    EXPECT_TRUE(sametime(d.st_mtim, f.st_mtim)) << dest;
    EXPECT_TRUE(readfile(dest) == readfile(src)) << dest;
}
