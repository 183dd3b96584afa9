// The installer under faults: a full disk in the middle of a copy, package
// files that are no regular files (signals and the end of input at every
// dialog are in progtests/dialogs_test.cpp). For each: no package file changes, no half-made copy is left, and
// the terminal is given back as it was found.
#include <fcntl.h>
#include <sys/stat.h>

#include "dos/files/binfile.h"
#include "dos/files/fileseams.h"
#include "dos/terminal/terminal.h"
#include "dos/terminal/terminalseams.h"
#include "installer/cpyfile.h"
#include "installer/tests/insttest.h"
#include "testkit/faultkit.h"

namespace {

using faultkit::proc;
const std::string installbin = INSTALL_PATH;

class InstallerFaults : public Scratch {
protected:
    // The first n package files are in C:\VXTL, byte for byte and with
    // their times, and nothing else is; n < 0: C is as it was, empty.
    void expectcopied(int n)
    {
        if (n < 0) {
            EXPECT_TRUE(fs::is_empty(drivec));
            return;
        }
        fs::path vxtl = drivec / "VXTL";
        std::size_t count = 0;
        for (const auto& e : fs::directory_iterator(vxtl)) {
            (void)e;
            ++count;
        }
        EXPECT_EQ(count, static_cast<std::size_t>(n)) << "files in the target";
        for (int k = 0; k < n; ++k) {
            const char* f = filenms[static_cast<std::size_t>(k)];
            EXPECT_EQ(readfile(vxtl / f), readfile(pkg / f)) << f;
            timespec a = mtimeof(vxtl / f), b = mtimeof(pkg / f);
            EXPECT_TRUE(a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec) << f;
        }
    }
    std::vector<std::string> env() const { return {"VOXTAL_DRIVE_C=" + drivec.string(), "SHELL=/bin/true"}; }
};

// No room for the whole of a package file (a file size limit): the failed
// copy is reported, the files before it are complete, the half-made one is
// gone and no package file changed.
TEST_F(InstallerFaults, AFullDiskInTheMiddleOfACopy)
{
    struct fcase {
        long room;
        int fails;  // the index of the file that does not fit
    } cases[] = {{50, 0}, {3000, 3}, {8000, 8}};
    for (const auto& c : cases) {
        const std::string name = filenms[static_cast<std::size_t>(c.fails)];
        SCOPED_TRACE(name);
        SetUp();
        package();
        auto start = faultkit::snapshot(pkg);
        auto r = faultkit::inchild(
            [] {
                setkeys({});
                addkeys("\r\ry");
                instmain();
            },
            c.room);
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
        EXPECT_NE(r.screen.find("Error in copying file "), std::string::npos) << r.screen;
        EXPECT_NE(r.screen.find("C:\\VXTL\\" + name), std::string::npos) << r.screen;
        EXPECT_EQ(r.screen.find("The VOXTAL files are now installed"), std::string::npos);
        EXPECT_EQ(faultkit::snapshot(pkg), start);
        expectcopied(c.fails);
    }
    faultkit::injected(std::size(cases));
}

// A copy that fails in the middle (no room left, a read error) over an
// earlier copy: the earlier copy stays as it was, and no scratch file is
// left, whether the new file was unnamed until complete or named from the
// start.
TEST_F(InstallerFaults, ACopyFailingMidwayKeepsTheEarlierCopy)
{
    struct mcase {
        const char* what;
        bool readfails;
        bool named;
    } cases[] = {
        {"no room", false, false},
        {"no room, named new file", false, true},
        {"read error", true, false},
        {"read error, named new file", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        fs::create_directories(drivec / "VXTL");
        fs::path dest = drivec / "VXTL" / "DEMO.DTA";
        writefile(dest, "the earlier copy");
        fs::permissions(dest, static_cast<fs::perms>(0640));
        setmtime(dest, 1'200'000'000, 7);
        if (c.readfails)
            fs::create_symlink("/proc/self/mem", pkg / "DEMO.DTA");
        else
            writefile(pkg / "DEMO.DTA", std::string(20000, 'n'));
        auto start = faultkit::snapshot(tmp);
        struct stat was {};
        ASSERT_EQ(stat(dest.c_str(), &was), 0);
        bool named = c.named;
        auto r = faultkit::inchild(
            [named] {
                setnamednew(named);
                // No key: the flow ends at the failure screen's key wait.
                setkeys({});
                textbackground(7);
                textcolor(0);
                cpyfile("DEMO.DTA", "C:\\VXTL\\DEMO.DTA");
            },
            c.readfails ? -1 : 4096);
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
        EXPECT_NE(r.screen.find("Error in copying file "), std::string::npos) << r.screen;
        EXPECT_NE(r.screen.find("C:\\VXTL\\DEMO.DTA"), std::string::npos) << r.screen;
        EXPECT_EQ(faultkit::snapshot(tmp), start);
        struct stat now {};
        ASSERT_EQ(stat(dest.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, was.st_ino);
        EXPECT_EQ(now.st_mode, was.st_mode);
        EXPECT_TRUE(sametime(now.st_mtim, was.st_mtim));
    }
    faultkit::injected(std::size(cases));
}

// Package files that are no regular files: a FIFO is refused at once (no
// wait for a writer), a directory fails as a copy; neither leaves a file.
TEST_F(InstallerFaults, PackageFilesThatAreNoRegularFiles)
{
    struct ncase {
        const char* what;
        bool fifo;
        std::string text;
    } cases[] = {
        {"FIFO", true, "Can't open source file "},
        {"directory", false, "Can't open source file "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        package();
        fs::remove(pkg / "README");
        if (c.fifo)
            mkfifo((pkg / "README").c_str(), 0666);
        else
            fs::create_directory(pkg / "README");
        auto start = faultkit::snapshot(pkg);
        setkeys({});
        addkeys("\r\ry");
        auto end = runflow([] { instmain(); });
        ASSERT_TRUE(end);
        EXPECT_TRUE(end->inputended);
        EXPECT_NE(rowtext(16).find(c.text), std::string::npos) << rowtext(16);
        EXPECT_EQ(faultkit::snapshot(pkg), start);
        expectcopied(7);
    }
    faultkit::injected(std::size(cases));
}

// Where the target's file system has no unnamed files (vfat), a copy is
// written under a name of its own until complete: a signal that ends the
// installer in the middle removes it, as it does the combiner's scratch.
TEST_F(InstallerFaults, NamedNewFileRemovedBySignals)
{
    fs::create_directories(drivec / "VXTL");
    writefile(drivec / "VXTL" / "DEMO.DTA", "the earlier copy");
    auto start = faultkit::snapshot(drivec);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(sig);
        auto r = faultkit::inchild([sig] {
            // The handlers as the installer has them, without a terminal.
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            coninit();
            setnamednew(true);
            newfile out;
            if (bincreate("C:\\VXTL\\DEMO.DTA", &out) != 0 || out.scratch.empty())
                _exit(3);
            binwrite(out.fd, "half a copy", 11);
            raise(sig);
            _exit(4);
        });
        if (sig == SIGHUP) {
            EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == sig) << r.status;
        }
        EXPECT_EQ(faultkit::snapshot(drivec), start);
    }
    faultkit::injected(6);
}

}  // namespace
