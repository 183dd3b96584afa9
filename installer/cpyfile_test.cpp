#include "installer/cpyfile.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "installer/insttest.h"

namespace {

class Copy : public Scratch {
protected:
    // What the copy screen leaves.
    static void copyscreen()
    {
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
        auto end = runflow([&] { cpyfile(srce, dest); });
        EXPECT_FALSE(end) << srce << " -> " << dest;
        EXPECT_TRUE(snaps.empty()) << "waited for a key";
        EXPECT_EQ(beepcount(), 0);
    }

    // Runs one copy that must end on a failure screen.
    snapshot copyfails(std::string_view srce, std::string_view dest)
    {
        copyscreen();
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
        return snaps.empty() ? snapshot{} : snaps[0];
    }

    static void expectscreen(const snapshot& s, int x, const std::string& message, const std::string& name)
    {
        EXPECT_EQ(s.text(x, 16, static_cast<int>(message.size())), message);
        EXPECT_EQ(s.text(33, 17, static_cast<int>(name.size())), name);
        EXPECT_EQ(s.text(35, 19, 11), "PRESS A KEY");
        EXPECT_EQ(s.runattr(x, 16, static_cast<int>(message.size())), 0x70);
        EXPECT_EQ(s.runattr(33, 17, static_cast<int>(name.size())), 0x70);
        EXPECT_EQ(s.runattr(35, 19, 11), 0x70);
        EXPECT_EQ(s.x, 46) << "the key is echoed after the prompt";
        EXPECT_EQ(s.y, 19);
    }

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
    for (std::size_t n : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 3u * 4096u + 17u}) {
        std::string data = bytes(n);
        writeall(pkg / "DEMO.DTA", data);
        setmtime(pkg / "DEMO.DTA", 1'500'000'000, 987'654'321);
        copyok("DEMO.DTA", "C:\\VXTL\\DEMO.DTA");
        EXPECT_EQ(readall(drivec / "VXTL" / "DEMO.DTA"), data) << n;
        EXPECT_TRUE(sametime(mtimeof(drivec / "VXTL" / "DEMO.DTA"), mtimeof(pkg / "DEMO.DTA"))) << n;
    }
}

TEST_F(Copy, LongerDestinationIsCutToTheSource)
{
    fs::create_directories(drivec / "VXTL");
    writeall(drivec / "VXTL" / "README", std::string(10000, 'x'));
    std::string data = bytes(4097);
    writeall(pkg / "README", data);
    copyok("README", "C:\\VXTL\\README");
    EXPECT_EQ(readall(drivec / "VXTL" / "README"), data);
}

TEST_F(Copy, StampCarriedExactly)
{
    fs::create_directories(drivec / "VXTL");
    const struct {
        time_t sec;
        long nsec;
    } stamps[] = {{1'234'567'891, 123'456'789}, {315'532'800, 0}, {1'700'000'001, 1}, {4'102'444'799, 999'999'999}};
    for (const auto& st : stamps) {
        writeall(pkg / "VOXTAL.DOC", "doc");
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
    writeall(pkg / "demo.pro", "profile");
    copyok("DEMO.PRO", "c:\\VXTL\\DEMO.PRO");
    EXPECT_EQ(readall(drivec / "Vxtl" / "DEMO.PRO"), "profile");
    EXPECT_FALSE(fs::exists(drivec / "VXTL"));
}

TEST_F(Copy, DestinationIsTheSource)
{
    setenv("VOXTAL_DRIVE_C", tmp.c_str(), 1);
    std::string data = bytes(5000);
    writeall(pkg / "DEMO.PRO", data);
    setmtime(pkg / "DEMO.PRO", 1'111'111'111, 222'333'444);
    struct stat before {};
    stat((pkg / "DEMO.PRO").c_str(), &before);
    copyok("DEMO.PRO", "C:\\PKG\\DEMO.PRO");
    struct stat after {};
    stat((pkg / "DEMO.PRO").c_str(), &after);
    EXPECT_EQ(readall(pkg / "DEMO.PRO"), data);
    EXPECT_TRUE(sametime(after.st_mtim, before.st_mtim));
    EXPECT_TRUE(sametime(after.st_ctim, before.st_ctim)) << "the file was touched";
}

TEST_F(Copy, MissingSource)
{
    snapshot s = copyfails("README", "C:\\VXTL\\README");
    expectscreen(s, 27, "Can't open source file ", "README");
    EXPECT_FALSE(s.cursor);
}

TEST_F(Copy, SourceWithoutWriteAccessThroughTheSeam)
{
    writeall(pkg / "DEMO.DTA", "data");
    fs::create_directories(drivec / "VXTL");
    setwritecheck([](const std::string& p) { return p.find("DEMO.DTA") == std::string::npos; });
    expectscreen(copyfails("DEMO.DTA", "C:\\VXTL\\DEMO.DTA"), 27, "Can't open source file ", "DEMO.DTA");
    EXPECT_FALSE(fs::exists(drivec / "VXTL" / "DEMO.DTA"));
}

// The real check, as a user without write access: run directly when not
// root, else this binary runs itself for this test under an unprivileged
// user.
TEST_F(Copy, ReadOnlySourceForAUser)
{
    if (geteuid() != 0) {
        writeall(pkg / "DEMO.DTA", "data");
        fs::create_directories(drivec / "VXTL");
        fs::permissions(pkg / "DEMO.DTA", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        expectscreen(copyfails("DEMO.DTA", "C:\\VXTL\\DEMO.DTA"), 27, "Can't open source file ", "DEMO.DTA");
        return;
    }
    if (access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "no setpriv to run as an unprivileged user";
    std::string self = fs::read_symlink("/proc/self/exe").string();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir("/") != 0)
            _exit(126);
        execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self.c_str(),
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
    writeall(pkg / "VOXTAL.EXE", "exe");
    expectscreen(copyfails("VOXTAL.EXE", "C:\\NOPE\\VOXTAL.EXE"), 26, "Can't open destination file ", "C:\\NOPE\\VOXTAL.EXE");
}

// Read-only is the absence of every write permission bit; it holds for
// the superuser too, who could write the file anyway.
TEST_F(Copy, ReadOnlyFilesFailEvenForTheSuperuser)
{
    writeall(pkg / "VOXTAL.EXE", "new");
    fs::create_directories(drivec / "VXTL");
    writeall(drivec / "VXTL" / "VOXTAL.EXE", "earlier");
    fs::permissions(drivec / "VXTL" / "VOXTAL.EXE", fs::perms::owner_read | fs::perms::group_read);
    expectscreen(copyfails("VOXTAL.EXE", "C:\\VXTL\\VOXTAL.EXE"), 26, "Can't open destination file ",
                 "C:\\VXTL\\VOXTAL.EXE");
    EXPECT_EQ(readall(drivec / "VXTL" / "VOXTAL.EXE"), "earlier");

    fs::permissions(pkg / "VOXTAL.EXE", fs::perms::owner_read | fs::perms::others_read);
    expectscreen(copyfails("VOXTAL.EXE", "C:\\VXTL\\NEW.EXE"), 27, "Can't open source file ", "VOXTAL.EXE");
    EXPECT_FALSE(fs::exists(drivec / "VXTL" / "NEW.EXE"));
}

TEST_F(Copy, DestinationOnADriveThatIsntThere)
{
    writeall(pkg / "VOXTAL.EXE", "exe");
    expectscreen(copyfails("VOXTAL.EXE", "E:\\VOXTAL.EXE"), 26, "Can't open destination file ", "E:\\VOXTAL.EXE");
    setenv("VOXTAL_DRIVE_E", (tmp / "gone").c_str(), 1);
    expectscreen(copyfails("VOXTAL.EXE", "E:\\VOXTAL.EXE"), 26, "Can't open destination file ", "E:\\VOXTAL.EXE");
}

TEST_F(Copy, FailedReadIsNeverWritten)
{
    // An ordinary file that opens but whose every read fails: a process's
    // own memory at address 0, which is never mapped.
    fs::create_symlink("/proc/self/mem", pkg / "README");
    fs::create_directories(drivec / "VXTL");
    snapshot s = copyfails("README", "C:\\VXTL\\README");
    expectscreen(s, 26, "Error in copying file ", "C:\\VXTL\\README");
    EXPECT_FALSE(fs::exists(drivec / "VXTL" / "README")) << "no half-made copy is left";
}

TEST_F(Copy, FailedWrite)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    // The drive is a directory of the test's own, with a link to the full
    // device in it: whatever the copy does, it can only touch the link.
    fs::path f = adddrive('F');
    fs::create_symlink("/dev/full", f / "FULL");
    writeall(pkg / "VOXTAL.EXE", bytes(5000));
    expectscreen(copyfails("VOXTAL.EXE", "F:\\FULL"), 26, "Error in copying file ", "F:\\FULL");
    EXPECT_TRUE(fs::is_symlink(f / "FULL")) << "only an ordinary file is removed";
    struct stat st;
    EXPECT_TRUE(stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode)) << "a device is never removed";
}

// Linux refuses to open a running program's file for writing; the
// installer is on its own list and runs while it copies itself.
TEST_F(Copy, RunningTestProgramAsSource)
{
    fs::path self = fs::read_symlink("/proc/self/exe");
    ASSERT_EQ(chdir(self.parent_path().c_str()), 0);
    fs::create_directories(drivec / "VXTL");
    copyok(self.filename().string(), "C:\\VXTL\\SELF");
    EXPECT_TRUE(readall(drivec / "VXTL" / "SELF") == readall(self));
}

TEST_F(Copy, RunningChildsProgram)
{
    fs::copy_file("/bin/sleep", pkg / "INSTALL.EXE");
    setmtime(pkg / "INSTALL.EXE", 1'300'000'000, 5);
    // The end of the pipe, closed by the exec, says the child runs the
    // program and is no longer a copy of this process.
    int running[2];
    ASSERT_EQ(pipe2(running, O_CLOEXEC), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(running[0]);
        // Not holding the test's output open should it outlive the test.
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl((pkg / "INSTALL.EXE").c_str(), "INSTALL.EXE", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    close(running[1]);
    char b;
    while (read(running[0], &b, 1) < 0 && errno == EINTR) {
    }
    close(running[0]);
    std::string data = readall(pkg / "INSTALL.EXE");
    int fd = open((pkg / "INSTALL.EXE").c_str(), O_RDWR);
    EXPECT_LT(fd, 0) << "the child does not run the file";
    EXPECT_EQ(errno, ETXTBSY);
    if (fd >= 0)
        close(fd);

    fs::create_directories(drivec / "VXTL");
    copyok("INSTALL.EXE", "C:\\VXTL\\INSTALL.EXE");
    EXPECT_TRUE(readall(drivec / "VXTL" / "INSTALL.EXE") == data);
    EXPECT_TRUE(sametime(mtimeof(drivec / "VXTL" / "INSTALL.EXE"), mtimeof(pkg / "INSTALL.EXE")));

    // Run from the target directory: the destination is the running source.
    setenv("VOXTAL_DRIVE_C", tmp.c_str(), 1);
    copyok("INSTALL.EXE", "C:\\PKG\\INSTALL.EXE");
    EXPECT_TRUE(readall(pkg / "INSTALL.EXE") == data);

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace
