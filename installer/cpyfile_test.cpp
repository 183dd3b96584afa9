#include "installer/cpyfile.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "dos/files/fileseams.h"
#include "dos/terminal/terminalseams.h"
#include "installer/tests/insttest.h"
#include "testkit/stranger.h"

namespace {

// What a directory holds, links not followed: each entry's kind and
// permission bits, its time, and its bytes (their length and hash) or where
// it links to.
std::map<std::string, std::string> treestate(const fs::path& dir)
{
    // Keyed by the path below dir, so two states compare equal whatever order the directory is
    // read in, and an added or lost name makes them differ. The entry for dir itself is not among
    // them.
    std::map<std::string, std::string> m;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        lstat(e.path().c_str(), &st);
        std::string v = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + " ";
        // Only ordinary files are read. A FIFO or a device is described by its mode and time
        // alone, since opening a FIFO that has no writer would block the test.
        if (S_ISLNK(st.st_mode))
            v += fs::read_symlink(e.path()).string();
        else if (S_ISREG(st.st_mode))
            v += std::to_string(st.st_size) + " " + std::to_string(std::hash<std::string>{}(readfile(e.path())));
        m[fs::relative(e.path(), dir).string()] = v;
    }
    return m;
}

// The fixture for all tests here. The source is given to cpyfile as a bare name, so it is looked
// up in the current directory, and the destination as a DOS name on a drive.
class Copy : public Scratch {
protected:
    // What the copy screen leaves.
    static void copyscreen()
    {
        // failscreen sets no colours before it draws, so its text takes these: background 7 and
        // text 0 make the attribute 0x70 that expectscreen looks for. The cursor is hidden here so
        // that copyfails can tell that the failure path shows it again.
        memconsole();
        textbackground(7);
        textcolor(0);
        cursoff();
    }

    // Runs one copy; a failure screen must not appear.
    void copyok(std::string_view srce, std::string_view dest)
    {
        copyscreen();
        snapkeys({});
        // end holds something only when cpyfile ended the program; a plain return leaves it empty.
        auto end = runflow([&] { cpyfile(srce, dest); });
        EXPECT_FALSE(end) << srce << " -> " << dest;
        EXPECT_TRUE(snaps.empty()) << "waited for a key";
        EXPECT_EQ(beepcount(), 0);
    }

    // Runs one copy that must end on a failure screen.
    screensnap copyfails(std::string_view srce, std::string_view dest)
    {
        copyscreen();
        // One key is enough, as failscreen waits once. The snapshot keeps the message, which is
        // gone from the console by the time runflow returns because failscreen clears the screen
        // after the key.
        snapkeys({'x'});
        auto end = runflow([&] { cpyfile(srce, dest); });
        EXPECT_TRUE(end && end->status == 0 && !end->inputended);
        EXPECT_EQ(snaps.size(), 1u);
        EXPECT_EQ(beepcount(), 1);
        // Left light grey on black, cleared, the cursor shown.
        for (int y = 1; y <= 25; ++y)
            EXPECT_EQ(rowtext(y), std::string(80, ' ')) << y;
        EXPECT_EQ(screencell(40, 12).attr, 0x07);
        EXPECT_TRUE(cursorvisible());
        // The count above is only an EXPECT, so the test goes on when there is no snapshot; an
        // empty one then fails the later checks without reading past the end of snaps.
        return snaps.empty() ? screensnap{} : snaps[0];
    }

    // x is the column the message starts in: 27 for the source message, 26 for the two others. The
    // name and the prompt have fixed places.
    static void expectscreen(const screensnap& s, int x, const std::string& message, const std::string& name)
    {
        EXPECT_EQ(s.text(x, 16, static_cast<int>(message.size())), message);
        EXPECT_EQ(s.text(33, 17, static_cast<int>(name.size())), name);
        EXPECT_EQ(s.text(35, 19, 11), "PRESS A KEY");
        EXPECT_EQ(s.runattr(x, 16, static_cast<int>(message.size())), 0x70);
        EXPECT_EQ(s.runattr(33, 17, static_cast<int>(name.size())), 0x70);
        EXPECT_EQ(s.runattr(35, 19, 11), 0x70);
        // The prompt's 11 characters start at column 35, and 35 + 11 = 46.
        EXPECT_EQ(s.x, 46) << "the key is echoed after the prompt";
        EXPECT_EQ(s.y, 19);
    }

    // A pattern in which 4096-byte pieces differ, so a repeated, lost or swapped piece shows. k *
    // 31 alone repeats every 256 bytes; k / 251 shifts it. Byte 0 is 0, while byte 4096 is 0 + 16
    // = 16.
    static std::string bytes(std::size_t n)
    {
        std::string d(n, 0);
        for (std::size_t k = 0; k < n; ++k)
            d[k] = static_cast<char>((k * 31 + k / 251) & 0xFF);
        return d;
    }
};

TEST_F(Copy, SizesAroundTheBlock)
{
    fs::create_directories(drivec / "VXTL");
    // From an empty file, which must still be created and stamped, to 12305 bytes, three pieces of
    // 4096 and 17 more. The destination is not removed between sizes, so from the second size on
    // the copy also replaces a shorter file.
    for (std::size_t n : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 3u * 4096u + 17u}) {
        std::string data = bytes(n);
        writefile(pkg / "DEMO.DTA", data);
        setmtime(pkg / "DEMO.DTA", 1'500'000'000, 987'654'321);
        copyok("DEMO.DTA", "C:\\VXTL\\DEMO.DTA");
        EXPECT_EQ(readfile(drivec / "VXTL" / "DEMO.DTA"), data) << n;
        EXPECT_TRUE(sametime(mtimeof(drivec / "VXTL" / "DEMO.DTA"), mtimeof(pkg / "DEMO.DTA"))) << n;
    }
}

TEST_F(Copy, LongerDestinationIsCutToTheSource)
{
    fs::create_directories(drivec / "VXTL");
    // The earlier file is 5903 bytes longer than the new one. A copy written over it without
    // cutting it would keep that many x's at the end.
    writefile(drivec / "VXTL" / "README", std::string(10000, 'x'));
    std::string data = bytes(4097);
    writefile(pkg / "README", data);
    copyok("README", "C:\\VXTL\\README");
    EXPECT_EQ(readfile(drivec / "VXTL" / "README"), data);
}

TEST_F(Copy, StampCarriedExactly)
{
    fs::create_directories(drivec / "VXTL");
    const struct {
        time_t sec;
        // The odd seconds would be lost in DOS's two-second stamps, and the single nanosecond in
        // any rounding to microseconds.
        long nsec;
    } stamps[] = {{1'234'567'891, 123'456'789}, {315'532'800, 0}, {1'700'000'001, 1}, {4'102'444'799, 999'999'999}};
    for (const auto& st : stamps) {
        writefile(pkg / "VOXTAL.DOC", "doc");
        // Set after the write, which would otherwise move the time to now.
        setmtime(pkg / "VOXTAL.DOC", st.sec, st.nsec);
        copyok("VOXTAL.DOC", "C:\\VXTL\\VOXTAL.DOC");
        timespec got = mtimeof(drivec / "VXTL" / "VOXTAL.DOC");
        EXPECT_EQ(got.tv_sec, st.sec);
        EXPECT_EQ(got.tv_nsec, st.nsec);
    }
}

TEST_F(Copy, NamesMatchRegardlessOfCase)
{
    fs::create_directories(drivec / "Vxtl");
    writefile(pkg / "demo.pro", "profile");
    copyok("DEMO.PRO", "c:\\VXTL\\DEMO.PRO");
    EXPECT_EQ(readfile(drivec / "Vxtl" / "DEMO.PRO"), "profile");
    // On a file system that tells case apart, this shows that the existing Vxtl was used and no
    // second directory made beside it.
    EXPECT_FALSE(fs::exists(drivec / "VXTL"));

    // The copy takes the place of the file its DOS name matches.
    writefile(drivec / "Vxtl" / "readme", "earlier");
    writefile(pkg / "README", "new");
    copyok("README", "C:\\VXTL\\README");
    EXPECT_EQ(readfile(drivec / "Vxtl" / "readme"), "new");
    // The entry keeps the spelling it had; a second one would leave two files matching one DOS
    // name.
    EXPECT_FALSE(fs::exists(drivec / "Vxtl" / "README"));
}

TEST_F(Copy, DestinationIsTheSource)
{
    // Drive C becomes the parent of the package directory, so that C:\PKG is the current directory
    // under another name.
    setenv("VOXTAL_DRIVE_C", tmp.c_str(), 1);
    std::string data = bytes(5000);
    writefile(pkg / "DEMO.PRO", data);
    setmtime(pkg / "DEMO.PRO", 1'111'111'111, 222'333'444);
    struct stat before {};
    stat((pkg / "DEMO.PRO").c_str(), &before);
    copyok("DEMO.PRO", "C:\\PKG\\DEMO.PRO");
    struct stat after {};
    stat((pkg / "DEMO.PRO").c_str(), &after);
    EXPECT_EQ(readfile(pkg / "DEMO.PRO"), data);
    EXPECT_TRUE(sametime(after.st_mtim, before.st_mtim));
    // The change time can't be set back the way the modification time can. A file rewritten or
    // replaced with its old stamp would pass the check above but not this one, so cpyfile must
    // have returned before making a copy.
    EXPECT_TRUE(sametime(after.st_ctim, before.st_ctim)) << "the file was touched";
}

TEST_F(Copy, MissingSource)
{
    screensnap s = copyfails("README", "C:\\VXTL\\README");
    expectscreen(s, 27, "Can't open source file ", "README");
    // Still hidden while the key is awaited: failscreen shows the cursor only after the key.
    EXPECT_FALSE(s.cursor);
}

TEST_F(Copy, SourceWithoutWriteAccessThroughTheSeam)
{
    writefile(pkg / "DEMO.DTA", "data");
    fs::create_directories(drivec / "VXTL");
    // The file itself opens for reading; only the separate question whether it is writable is
    // answered no. This gives the refusal for any user, root included.
    setwritecheck([](const std::string& p) { return p.find("DEMO.DTA") == std::string::npos; });
    expectscreen(copyfails("DEMO.DTA", "C:\\VXTL\\DEMO.DTA"), 27, "Can't open source file ", "DEMO.DTA");
    // The source is checked before the destination is created, so a refused source leaves nothing
    // there.
    EXPECT_FALSE(fs::exists(drivec / "VXTL" / "DEMO.DTA"));
}

// The real check, as a user without write access: run directly when not
// root, else this binary runs itself for this test under an unprivileged
// user.
TEST_F(Copy, ReadOnlySourceForAUser)
{
    if (geteuid() != 0) {
        writefile(pkg / "DEMO.DTA", "data");
        fs::create_directories(drivec / "VXTL");
        fs::permissions(pkg / "DEMO.DTA", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        expectscreen(copyfails("DEMO.DTA", "C:\\VXTL\\DEMO.DTA"), 27, "Can't open source file ", "DEMO.DTA");
        return;
    }
    if (access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "no setpriv to run as an unprivileged user";
    // A copy the user can reach, wherever the checkout is.
    testkit::strangercopy self(fs::read_symlink("/proc/self/exe").string());
    if (self.path.empty())
        GTEST_SKIP() << "no copy of this test binary for an unprivileged user";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir("/") != 0)
            _exit(126);
        execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self.path.c_str(),
              "--gtest_filter=Copy.ReadOnlySourceForAUser", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    if (WEXITSTATUS(st) == 126 || WEXITSTATUS(st) == 127)
        GTEST_SKIP() << "this test binary can't be run as an unprivileged user here";
    EXPECT_EQ(WEXITSTATUS(st), 0) << "the run as an unprivileged user failed";
}

TEST_F(Copy, DestinationInAMissingDirectory)
{
    writefile(pkg / "VOXTAL.EXE", "exe");
    // cpyfile makes no directories. The source opens, bincreate fails, and the screen shows the
    // whole DOS name as it was passed.
    expectscreen(copyfails("VOXTAL.EXE", "C:\\NOPE\\VOXTAL.EXE"), 26, "Can't open destination file ",
                 "C:\\NOPE\\VOXTAL.EXE");
}

// Read-only is the absence of every write permission bit; it holds for
// the superuser too, who could write the file anyway.
TEST_F(Copy, ReadOnlyFilesFailEvenForTheSuperuser)
{
    writefile(pkg / "VOXTAL.EXE", "new");
    fs::create_directories(drivec / "VXTL");
    writefile(drivec / "VXTL" / "VOXTAL.EXE", "earlier");
    fs::permissions(drivec / "VXTL" / "VOXTAL.EXE", fs::perms::owner_read | fs::perms::group_read);
    // Replacing a name needs write access to the directory, not to the file, so the mode of the
    // old file would not stop the copy by itself; it has to be asked for.
    expectscreen(copyfails("VOXTAL.EXE", "C:\\VXTL\\VOXTAL.EXE"), 26, "Can't open destination file ",
                 "C:\\VXTL\\VOXTAL.EXE");
    EXPECT_EQ(readfile(drivec / "VXTL" / "VOXTAL.EXE"), "earlier");

    fs::permissions(pkg / "VOXTAL.EXE", fs::perms::owner_read | fs::perms::others_read);
    // Another destination, one that does not exist yet, so that only the source can be the reason
    // for the failure.
    expectscreen(copyfails("VOXTAL.EXE", "C:\\VXTL\\NEW.EXE"), 27, "Can't open source file ", "VOXTAL.EXE");
    EXPECT_FALSE(fs::exists(drivec / "VXTL" / "NEW.EXE"));
}

TEST_F(Copy, DestinationOnADriveThatIsntThere)
{
    writefile(pkg / "VOXTAL.EXE", "exe");
    expectscreen(copyfails("VOXTAL.EXE", "E:\\VOXTAL.EXE"), 26, "Can't open destination file ", "E:\\VOXTAL.EXE");
    // Now the drive has a directory set, but one that does not exist; the result on the screen
    // must be the same.
    setenv("VOXTAL_DRIVE_E", (tmp / "gone").c_str(), 1);
    expectscreen(copyfails("VOXTAL.EXE", "E:\\VOXTAL.EXE"), 26, "Can't open destination file ", "E:\\VOXTAL.EXE");
}

TEST_F(Copy, FailedReadIsNeverWritten)
{
    // An ordinary file that opens but whose every read fails: a process's
    // own memory at address 0, which is never mapped.
    fs::create_symlink("/proc/self/mem", pkg / "README");
    fs::create_directories(drivec / "VXTL");
    screensnap s = copyfails("README", "C:\\VXTL\\README");
    // This message, not one of the two about opening, shows that the new file had been created and
    // the failure came from copyinto. It discards the new file before returning, so the
    // destination's name is never taken.
    expectscreen(s, 26, "Error in copying file ", "C:\\VXTL\\README");
    EXPECT_FALSE(fs::exists(drivec / "VXTL" / "README")) << "no half-made copy is left";
}

// A link at the destination's name, wherever it points, is replaced by the
// copy; what it points to and every other name stay as they were.
TEST_F(Copy, LinksAtTheDestinationAreReplaced)
{
    struct lcase {
        const char* what;
        bool hard;
        fs::path target;  // below the scratch tree unless absolute
    };
    const lcase cases[] = {
        {"symbolic link to a file outside", false, "out/FILE"},
        {"symbolic link to a missing file outside", false, "out/NEW"},
        {"symbolic link to a directory outside", false, "out"},
        {"symbolic link to a device", false, "/dev/null"},
        {"symbolic link to itself", false, "c/VXTL/VOXTAL.EXE"},
        {"symbolic link to another package file", false, "pkg/README"},
        {"symbolic link to the source itself", false, "pkg/VOXTAL.EXE"},
        {"hard link to a file outside", true, "out/FILE"},
        {"hard link to another package file", true, "pkg/README"},
    };
    // Nine cases, run with setnamednew off and on, make 18 runs.
    for (bool named : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (named ? ", named new file" : ""));
            // The fixture is taken down and set up by hand for a fresh tree in each run. The calls
            // stay paired, since the framework has made the first SetUp and will make the last
            // TearDown.
            TearDown();
            SetUp();
            setnamednew(named);
            fs::create_directories(tmp / "out");
            writefile(tmp / "out" / "FILE", "outside");
            setmtime(tmp / "out" / "FILE", 1'000'000'000, 5);
            writefile(pkg / "README", "the package's README");
            writefile(pkg / "VOXTAL.EXE", bytes(5000));
            fs::permissions(pkg / "VOXTAL.EXE", static_cast<fs::perms>(0755));
            setmtime(pkg / "VOXTAL.EXE", 1'400'000'000, 42);
            fs::create_directories(drivec / "VXTL");
            fs::path dest = drivec / "VXTL" / "VOXTAL.EXE";
            // For the link to itself this path is dest, which makes a loop that can't be followed
            // to any file.
            fs::path target = c.target.is_absolute() ? c.target : tmp / c.target;
            if (c.hard)
                fs::create_hard_link(target, dest);
            else
                fs::create_symlink(target, dest);
            // Taken once the links are in place and just before the copy. With a hard link,
            // writing into the destination would change the bytes of the file outside or of the
            // README, and the comparison would show it.
            auto out = treestate(tmp / "out");
            auto package = treestate(pkg);

            // When the link points to the source, cpyfile must not take the destination for the
            // source itself, or it would return early and leave the link there.
            copyok("VOXTAL.EXE", "C:\\VXTL\\VOXTAL.EXE");
            expectcopyof(dest, pkg / "VOXTAL.EXE");
            EXPECT_EQ(treestate(tmp / "out"), out);
            EXPECT_EQ(treestate(pkg), package);
            EXPECT_EQ(std::distance(fs::directory_iterator(drivec / "VXTL"), {}), 1) << "a scratch file is left";
            // Had the copy followed the link and replaced its target, a run as root would have
            // turned the device into an ordinary file.
            struct stat st {};
            EXPECT_TRUE(stat("/dev/null", &st) == 0 && S_ISCHR(st.st_mode));
        }
    }
}

// The name the copy's new file tries first found taken, by a link a
// neighbour planted in the target directory: the new file gets another
// name, never opened through the link, and what the link leads to stays as
// it is. Named from the start, as where the file system has no unnamed
// files, and given its name once complete.
TEST_F(Copy, ANewFilesNameTakenByALinkIsPassedOver)
{
    const std::string taken = "vxtaken1";
    const struct {
        const char* what;
        bool hard;
        const char* target;  // below the scratch tree
    } cases[] = {
        {"symbolic link to a file outside", false, "out/FILE"},
        {"symbolic link to a missing file outside", false, "out/NEW"},
        {"hard link to a file outside", true, "out/FILE"},
        {"hard link to another package file", true, "pkg/README"},
    };
    for (bool named : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (named ? ", named new file" : ", unnamed new file"));
            TearDown();
            SetUp();
            setnamednew(named);
            fs::create_directories(tmp / "out");
            writefile(tmp / "out" / "FILE", "outside");
            writefile(pkg / "README", "the package's README");
            writefile(pkg / "VOXTAL.EXE", bytes(5000));
            fs::path vxtl = drivec / "VXTL";
            fs::create_directories(vxtl);
            if (c.hard)
                fs::create_hard_link(tmp / c.target, vxtl / taken);
            else
                fs::create_symlink(tmp / c.target, vxtl / taken);
            auto out = treestate(tmp / "out");
            auto package = treestate(pkg);
            auto link = treestate(vxtl);

            setscratchname(taken);
            copyok("VOXTAL.EXE", "C:\\VXTL\\VOXTAL.EXE");
            setscratchname("");
            expectcopyof(vxtl / "VOXTAL.EXE", pkg / "VOXTAL.EXE");
            EXPECT_EQ(treestate(tmp / "out"), out);
            EXPECT_EQ(treestate(pkg), package);
            fs::remove(vxtl / "VOXTAL.EXE");
            EXPECT_EQ(treestate(vxtl), link) << "the link alone beside the copy, as it was";
        }
    }
}

// A name held by a directory, a FIFO or a device is no file to replace:
// the destination can't be opened, and the name keeps what it holds.
TEST_F(Copy, NameHeldByNoOrdinaryFile)
{
    struct ncase {
        const char* what;
        mode_t kind;
    };
    const ncase cases[] = {{"directory", S_IFDIR}, {"FIFO", S_IFIFO}, {"device", S_IFCHR}};
    for (bool named : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (named ? ", named new file" : ""));
            TearDown();
            SetUp();
            setnamednew(named);
            writefile(pkg / "VOXTAL.EXE", bytes(5000));
            fs::create_directories(drivec / "VXTL");
            fs::path dest = drivec / "VXTL" / "VOXTAL.EXE";
            int made = c.kind == S_IFDIR ? mkdir(dest.c_str(), 0755)
                                         : mknod(dest.c_str(), c.kind | 0666, c.kind == S_IFCHR ? makedev(1, 3) : 0);
            // Making a device needs privileges, so a kind that can't be made here is reported and
            // passed over, not counted as a failure.
            if (made != 0) {
                std::printf("no %s made here: %s\n", c.what, std::strerror(errno));
                continue;
            }
            // The state includes the modification time of VXTL, so even a new file made there and
            // removed again can show up as a difference.
            auto before = treestate(drivec);
            expectscreen(copyfails("VOXTAL.EXE", "C:\\VXTL\\VOXTAL.EXE"), 26, "Can't open destination file ",
                         "C:\\VXTL\\VOXTAL.EXE");
            EXPECT_EQ(treestate(drivec), before);
        }
    }
}

// The copy has the source's permission bits less the umask, as cp gives a
// new file, whatever the earlier copy had, and its time: an installed
// program can be started, and a file others may write in the package is
// not installed so unless the umask allows it.
TEST_F(Copy, PermissionBitsCarriedLessTheUmask)
{
    fs::create_directories(drivec / "VXTL");
    fs::path dest = drivec / "VXTL" / "DEMO.PRO";
    // want is mode & ~mask: 0640 under 077 gives 0600, and 0606 under 022 gives 0604. Every source
    // mode and earlier mode has the owner's write bit, because a file with no write bit at all
    // would be refused before the copy.
    const struct {
        unsigned mode;
        mode_t mask;
        int earlier;  // the earlier copy's bits, -1 for none
        unsigned want;
    } cases[] = {
        {0755, 022, -1, 0755},   {0700, 022, 0644, 0700}, {0644, 022, 0755, 0644}, {0640, 077, -1, 0600},
        {0664, 002, 0600, 0664}, {0750, 027, 0777, 0750}, {0600, 0, 0600, 0600},   {0606, 022, -1, 0604},
        {0777, 022, 0777, 0755}, {0777, 002, -1, 0775},   {0666, 0, -1, 0666},     {0755, 077, -1, 0700},
    };
    // The umask belongs to the whole process, so it is kept here and put back after the loop for
    // the tests that follow.
    mode_t mask = umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " umask " + std::to_string(c.mask));
        umask(c.mask);
        // The length follows the mode, 0755 being 493 bytes, and so does the time below, so a copy
        // left from a case with another mode can't pass for this one.
        writefile(pkg / "DEMO.PRO", bytes(c.mode));
        // Set explicitly, as the umask now in force also limits the mode of a newly written file.
        fs::permissions(pkg / "DEMO.PRO", static_cast<fs::perms>(c.mode));
        setmtime(pkg / "DEMO.PRO", 1'500'000'000 + c.mode, 1000 + c.mode);
        fs::remove(dest);
        if (c.earlier >= 0) {
            writefile(dest, "earlier");
            fs::permissions(dest, static_cast<fs::perms>(c.earlier));
        }
        copyok("DEMO.PRO", "C:\\VXTL\\DEMO.PRO");
        expectcopyof(dest, pkg / "DEMO.PRO");
        struct stat st {};
        // The mask 07777 takes in the set-id and sticky bits, so a copy that gained one of them
        // fails too.
        EXPECT_TRUE(stat(dest.c_str(), &st) == 0 && (st.st_mode & 07777) == c.want);
    }
    umask(mask);

    fs::copy_file("/bin/true", pkg / "VOXTAL.EXE");
    fs::permissions(pkg / "VOXTAL.EXE", static_cast<fs::perms>(0755));
    copyok("VOXTAL.EXE", "C:\\VXTL\\VOXTAL.EXE");
    expectcopyof(drivec / "VXTL" / "VOXTAL.EXE", pkg / "VOXTAL.EXE");
    pid_t pid = fork();
    if (pid == 0) {
        std::string prog = (drivec / "VXTL" / "VOXTAL.EXE").string();
        // The installed file is executed directly, so this works only if the copy has both its
        // execute bits and its bytes.
        execl(prog.c_str(), "VOXTAL.EXE", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the installed program did not run: " << st;
}

// A program started from its installed copy keeps running while a new
// install replaces that copy: the name gets the new file, the program
// keeps its old one.
TEST_F(Copy, RunningProgramAtTheDestination)
{
    fs::create_directories(drivec / "VXTL");
    fs::path dest = drivec / "VXTL" / "VXTLADD.EXE";
    fs::copy_file("/bin/sleep", dest);
    fs::permissions(dest, static_cast<fs::perms>(0755));
    std::string old = readfile(dest);
    pid_t pid = startfrom(dest);
    ASSERT_GT(pid, 0);
    // Linux refuses to open a file that is being executed for writing. The refusal proves that the
    // child really runs from the destination; without it the rest of the test would show nothing.
    int fd = open(dest.c_str(), O_WRONLY);
    EXPECT_TRUE(fd < 0 && errno == ETXTBSY) << "the program does not run from the destination";
    if (fd >= 0)
        close(fd);

    writefile(pkg / "VXTLADD.EXE", bytes(6000));
    fs::permissions(pkg / "VXTLADD.EXE", static_cast<fs::perms>(0755));
    setmtime(pkg / "VXTLADD.EXE", 1'600'000'000, 3);
    copyok("VXTLADD.EXE", "C:\\VXTL\\VXTLADD.EXE");
    expectcopyof(dest, pkg / "VXTLADD.EXE");
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(kill(pid, 0), 0) << "the program has ended";
    // This entry leads to the file the process was started from, even after its name has gone to
    // another file.
    EXPECT_TRUE(readfile("/proc/" + std::to_string(pid) + "/exe") == old) << "the program lost its file";
    stop(pid);
}

// Linux refuses to open a running program's file for writing; the
// installer is on its own list and runs while it copies itself.
TEST_F(Copy, RunningTestProgramAsSource)
{
    fs::path self = fs::read_symlink("/proc/self/exe");
    // cpyfile takes the source as a bare name, so the test program's own directory has to be the
    // current one.
    ASSERT_EQ(chdir(self.parent_path().c_str()), 0);
    fs::create_directories(drivec / "VXTL");
    copyok(self.filename().string(), "C:\\VXTL\\SELF");
    EXPECT_TRUE(readfile(drivec / "VXTL" / "SELF") == readfile(self));
}

TEST_F(Copy, RunningChildsProgram)
{
    fs::copy_file("/bin/sleep", pkg / "INSTALL.EXE");
    setmtime(pkg / "INSTALL.EXE", 1'300'000'000, 5);
    pid_t pid = startfrom(pkg / "INSTALL.EXE");
    ASSERT_GT(pid, 0);
    std::string data = readfile(pkg / "INSTALL.EXE");
    // The open that cpyfile must avoid: asking for write access to the running file fails, while
    // its O_RDONLY open of the same file works.
    int fd = open((pkg / "INSTALL.EXE").c_str(), O_RDWR);
    EXPECT_LT(fd, 0) << "the child does not run the file";
    EXPECT_EQ(errno, ETXTBSY);
    if (fd >= 0)
        close(fd);

    fs::create_directories(drivec / "VXTL");
    copyok("INSTALL.EXE", "C:\\VXTL\\INSTALL.EXE");
    EXPECT_TRUE(readfile(drivec / "VXTL" / "INSTALL.EXE") == data);
    EXPECT_TRUE(sametime(mtimeof(drivec / "VXTL" / "INSTALL.EXE"), mtimeof(pkg / "INSTALL.EXE")));

    // Run from the target directory: the destination is the running source.
    setenv("VOXTAL_DRIVE_C", tmp.c_str(), 1);
    // Source and destination are one file here, so cpyfile returns without creating anything and
    // the child's program is left alone.
    copyok("INSTALL.EXE", "C:\\PKG\\INSTALL.EXE");
    EXPECT_TRUE(readfile(pkg / "INSTALL.EXE") == data);

    stop(pid);
}

}  // namespace
