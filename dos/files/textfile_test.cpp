#include "dos/files/textfile.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos/files/fileseams.h"
#include "dos/files/textscan.h"
#include "dos/seams/resetseams.h"
#include "testkit/testdir.h"
#include "testkit/threads.h"

namespace {

// Each test is a run of its own: no file read by an earlier one counts.
class Textfile : public InTempDir {
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        resetseams();
    }
};
using strings = std::vector<std::string>;

std::string readall(tfile* f)
{
    std::string s;
    for (int c = tgetc(f); c >= 0; c = tgetc(f))
        s += static_cast<char>(c);
    return s;
}

TEST_F(Textfile, ReadingDropsCarriageReturnsAndStopsAtCtrlZ)
{
    struct rcase {
        std::string bytes, text;
    } cases[] = {
        {"ab\r\ncd\r\n", "ab\ncd\n"},
        {"a\r\rb\r", "ab"},
        {"ab\x1a"
         "cd\r\n",
         "ab"},
        {"\x1a"
         "ab",
         ""},
        {"", ""},
        {"no end", "no end"},
    };
    for (const auto& c : cases) {
        put("t.txt", c.bytes);
        tfile* f = topen("t.txt");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(readall(f), c.text) << c.bytes;
        EXPECT_EQ(tgetc(f), -1);
        EXPECT_TRUE(tclose(f));
    }
}

// A reader scanning the buffer itself sees the bytes as they are, carriage
// returns included, and never a Ctrl-Z or what follows it, in whichever
// refill the Ctrl-Z comes; reads of single characters between its scans go
// on from where it stopped.
TEST_F(Textfile, ALongLineCountsAsOneLine)
{
    put("t.txt", std::string(300, 'x') + "\r\nnext\r\nlast");
    tfile* f = topen("t.txt");
    std::array<char, 6> buf{};
    ASSERT_TRUE(tgets(f, buf));
    EXPECT_STREQ(buf.data(), "xxxxx");
    ASSERT_TRUE(tgets(f, buf));
    EXPECT_STREQ(buf.data(), "next\n");
    ASSERT_TRUE(tgets(f, buf));
    EXPECT_STREQ(buf.data(), "last");
    EXPECT_FALSE(tgets(f, buf));
    EXPECT_STREQ(buf.data(), "");
    tclose(f);
}

TEST_F(Textfile, WritingTurnsNewlinesIntoCrLf)
{
    tfile* f = tcreate("out.txt");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(tputc(f, 'a'));
    EXPECT_TRUE(tputc(f, '\n'));
    EXPECT_TRUE(tprintf(f, "%c%s%c%c%d%c%d", '"', "current", '"', ',', 0, ',', int16_t{-11}));
    EXPECT_TRUE(tprintf(f, "%d%%%c", 32767L, '\n'));
    EXPECT_TRUE(tclose(f));
    EXPECT_EQ(get("out.txt"), "a\r\n\"current\",0,-1132767%\r\n");
    f = tcreate("out.txt");
    EXPECT_TRUE(tclose(f));
    EXPECT_EQ(get("out.txt"), "");
}

TEST_F(Textfile, ABufferFullerThanOneBlockIsWrittenWhole)
{
    tfile* f = tcreate("big.txt");
    for (int i = 0; i < 10000; ++i)
        tprintf(f, "%d%c", i, '\n');
    EXPECT_TRUE(tsync(f));
    EXPECT_TRUE(tclose(f));
    f = topen("big.txt");
    std::array<char, 8> buf{};
    int lines = 0;
    bool ordered = true;
    while (tgets(f, buf))
        ordered = ordered && std::string(buf.data()) == std::to_string(lines++) + "\n";
    tclose(f);
    EXPECT_EQ(lines, 10000);
    EXPECT_TRUE(ordered);
}

TEST_F(Textfile, NamesMatchRegardlessOfCase)
{
    put("demo.pro", "x");
    tfile* f = topen("DEMO.PRO");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(tgetc(f), 'x');
    tclose(f);
    EXPECT_EQ(topen("NONE.PRO"), nullptr);
    std::filesystem::create_directory("Sub");
    put("Sub/Data.Dta", "y");
    f = topen("sub\\DATA.DTA");
    ASSERT_NE(f, nullptr);
    tclose(f);
    EXPECT_EQ(topen("sub"), nullptr) << "a directory is not a text file";
}

TEST_F(Textfile, AnOutputReplacesTheFileItsNameMatches)
{
    put("COMBINED.DTA", "old");
    tfile* f = tcreate("combined.dta");
    tputs(f, "new");
    tclose(f);
    EXPECT_EQ(names(), (strings{"COMBINED.DTA"}));
    EXPECT_EQ(get("COMBINED.DTA"), "new");

    f = tcreate("fresh.txt");
    tclose(f);
    EXPECT_TRUE(exists("fresh.txt")) << "a new file is spelled as the program gives it";

    put("Two.txt", "1");
    put("TWO.TXT", "2");
    f = tcreate("two.txt");
    tclose(f);
    EXPECT_EQ(names(), (strings{"COMBINED.DTA", "TWO.TXT", "fresh.txt"}));
}

TEST_F(Textfile, RenameIsOneStepOverTheMatchingFile)
{
    put("COMBINED.DTA", "old");
    put("combined.dta", "old2");
    put("temps.dta", "new");
    EXPECT_TRUE(trename("TEMPS.DTA", "combined.dta"));
    EXPECT_EQ(names(), (strings{"combined.dta"}));
    EXPECT_EQ(get("combined.dta"), "new");
    EXPECT_FALSE(trename("temps.dta", "combined.dta"));
    EXPECT_EQ(get("combined.dta"), "new");

    put("a.txt", "a");
    EXPECT_TRUE(trename("a.txt", "Fresh.Txt"));
    EXPECT_EQ(names(), (strings{"Fresh.Txt", "combined.dta"}));
}

// The file put in place takes the permission bits of the one it replaces.
TEST_F(Textfile, RenameKeepsTheReplacedFilesBits)
{
    put("combined.dta", "old");
    chmod("combined.dta", 0640);
    put("new", "new");
    chmod("new", 0600);
    EXPECT_TRUE(trename("new", "COMBINED.DTA"));
    struct stat st;
    ASSERT_EQ(stat("combined.dta", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(get("combined.dta"), "new");
}

// An output name is kept from an output when it holds a read-only file
// (no write bit, for the superuser too) or anything but a file; a link
// counts as what it leads to, and a missing or dangling name is free.
TEST_F(Textfile, NamesAnOutputMustNotTake)
{
    std::filesystem::create_directory("dir.dta");
    mkfifo("fifo.dta", 0666);
    put("rw.dta", "x");
    put("ro.dta", "x");
    chmod("ro.dta", 0444);
    std::filesystem::create_symlink("ro.dta", "toro.dta");
    std::filesystem::create_symlink("/dev/null", "dev.dta");
    std::filesystem::create_symlink("nowhere", "dangling.dta");
    const std::pair<const char*, bool> cases[] = {
        {"none.dta", false}, {"RW.DTA", false},  {"ro.dta", true},  {"RO.DTA", true},        {"toro.dta", true},
        {"dir.dta", true},   {"fifo.dta", true}, {"dev.dta", true}, {"dangling.dta", false},
    };
    for (const auto& [name, kept] : cases)
        EXPECT_EQ(tkeepsname(name), kept) << name;
}

TEST_F(Textfile, RemoveTakesEveryMatch)
{
    put("x.dta", "1");
    put("X.DTA", "2");
    put("keep", "3");
    EXPECT_TRUE(tremove("x.Dta"));
    EXPECT_FALSE(tremove("x.dta"));
    EXPECT_EQ(names(), (strings{"keep"}));
}

TEST_F(Textfile, SameFileByIdentity)
{
    put("combined.pro", "p");
    put("other.pro", "p");
    EXPECT_TRUE(tsamefile("COMBINED.PRO", "combined.pro"));
    EXPECT_TRUE(tsamefile(".\\Combined.pro", "combined.pro"));
    EXPECT_FALSE(tsamefile("other.pro", "combined.pro"));
    EXPECT_FALSE(tsamefile("none.pro", "none.pro"));
}

// A large output (6 MB here; the thread starts at 4) goes on to the disk
// from a second thread while it grows; the thread is gone once the file is
// closed, written whole or not, so no fork or exit later meets it.
TEST_F(Textfile, ALargeOutputIsSentAheadByAThreadThatEndsWithIt)
{
    const std::string line(99, '7');
    tfile* f = tcreate("big.txt");
    for (int i = 0; i < 60000; ++i)
        tputs(f, line + "\n");
    EXPECT_EQ(threadsnow(), 2);
    EXPECT_TRUE(tsync(f));
    EXPECT_EQ(threadsbecome(1), 1);
    EXPECT_TRUE(tclose(f));
    EXPECT_EQ(std::filesystem::file_size("big.txt"), 60000u * 101u);
    f = topen("big.txt");
    std::array<char, 128> buf{};
    int same = 0;
    while (tgets(f, buf))
        same += std::string(buf.data()) == line + "\n";
    tclose(f);
    EXPECT_EQ(same, 60000);

    // A write that fails once the thread runs: the close says so, and
    // ends the thread all the same.
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{6 << 20, 6 << 20};
        setrlimit(RLIMIT_FSIZE, &lim);
        f = tcreate("full.txt");
        for (int i = 0; i < 80000; ++i)
            tputs(f, line + "\n");
        int bad = threadsnow() == 2 ? 0 : 1;
        bad |= tclose(f) ? 2 : 0;
        bad |= threadsbecome(1) == 1 ? 0 : 4;
        _exit(bad);
    }
    int st = -1;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << "bit mask of the checks that failed";
}

// In a child with a file size limit, so that writes fail as on a full disk.
TEST_F(Textfile, WriteFailuresAreReported)
{
    std::filesystem::create_directory("dir.txt");
    EXPECT_EQ(tcreate("DIR.TXT"), nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{8, 8};
        setrlimit(RLIMIT_FSIZE, &lim);
        int bad = 0;
        tfile* f = tcreate("full.txt");
        tputs(f, "more than eight");
        bad |= tsync(f) ? 1 : 0;
        bad |= terror(f) ? 0 : 2;
        bad |= troom(f, 1) ? 16 : 0;  // no room to format into either
        bad |= tclose(f) ? 4 : 0;
        f = tcreate("full.txt");
        tputs(f, "more than eight");
        bad |= tclose(f) ? 8 : 0;  // a failure at the close's flush counts too
        _exit(bad);
    }
    int st = -1;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << "bit mask of the checks that failed";
}

// A name that is not a regular file is neither opened nor changed, and
// nothing waits on a FIFO's other end.
TEST_F(Textfile, OnlyRegularFilesAreOpened)
{
    alarm(20);  // a hang fails the test instead of stalling the run
    struct ncase {
        const char* what;
        std::function<void()> make;
        std::filesystem::file_type type;
    } cases[] = {
        {"directory", [] { std::filesystem::create_directory("x.dta"); }, std::filesystem::file_type::directory},
        {"FIFO", [] { mkfifo("x.dta", 0666); }, std::filesystem::file_type::fifo},
        {"device", [] { std::filesystem::create_symlink("/dev/null", "x.dta"); },
         std::filesystem::file_type::character},
    };
    for (const auto& c : cases) {
        SetUp();
        c.make();
        EXPECT_EQ(topen("X.DTA"), nullptr) << c.what;
        EXPECT_EQ(tcreate("x.dta"), nullptr) << c.what;
        EXPECT_EQ(std::filesystem::status("x.dta").type(), c.type) << c.what;
    }
    // A FIFO with a writer waiting on it is refused all the same.
    SetUp();
    mkfifo("x.dta", 0666);
    int w = open("x.dta", O_RDWR | O_NONBLOCK);
    EXPECT_EQ(topen("x.dta"), nullptr);
    EXPECT_EQ(tcreate("x.dta"), nullptr);
    close(w);
    alarm(0);
}

int refuseall(const std::string&, bool) { return EACCES; }
int refusewrites(const std::string&, bool writing) { return writing ? EACCES : 0; }
int vanish(const std::string& path, bool)
{
    unlink(path.c_str());
    return 0;
}

TEST_F(Textfile, TheOpenSeam)
{
    put("a.txt", "a");
    setopenhook(refuseall);
    EXPECT_EQ(topen("a.txt"), nullptr);
    setopenhook(refusewrites);
    tfile* f = topen("a.txt");
    EXPECT_NE(f, nullptr);
    tclose(f);
    EXPECT_EQ(tcreate("a.txt"), nullptr);
    EXPECT_EQ(get("a.txt"), "a") << "a refused create empties nothing";
    setopenhook(vanish);
    EXPECT_EQ(topen("a.txt"), nullptr);
    EXPECT_FALSE(exists("a.txt"));
    setopenhook(nullptr);
}

TEST_F(Textfile, CloseAllAndTheFixedPool)
{
    put("a", "a");
    std::vector<tfile*> open;
    for (tfile* f = topen("a"); f; f = topen("a"))
        open.push_back(f);
    EXPECT_GE(open.size(), 3u);
    tcloseall();
    tfile* f = topen("a");
    EXPECT_NE(f, nullptr);
    tcloseall();
}

TEST_F(Textfile, UniqueScratchNames)
{
    std::string a, b;
    tfile* fa = tcreateunique(&a);
    tfile* fb = tcreateunique(&b);
    ASSERT_TRUE(fa && fb);
    EXPECT_NE(a, b);
    EXPECT_TRUE(exists(a) && exists(b));
    tcloseall();
    tdiscard(a);
    tdiscard(b);
    EXPECT_EQ(names(), strings{});
}

// A file the run has read, by any name or link, is never removed as a case
// variant of an output: not by tcreate, trename or tremove.
TEST_F(Textfile, FilesTheRunReadsAreNeverRemovedAsVariants)
{
    enum op { create, rename, remove };
    struct pcase {
        const char* name;
        op what;
        const char* target;
        bool forget;  // the read no longer counts
        bool result;
        strings left;
    } cases[] = {
        {"tcreate", create, "data.txt", false, true, {"DATA.TXT", "Data.Txt", "data.Txt", "data.txt", "new", "sub"}},
        {"trename", rename, "data.txt", false, true, {"DATA.TXT", "Data.Txt", "data.Txt", "data.txt", "sub"}},
        {"tremove", remove, "data.txt", false, true, {"DATA.TXT", "Data.Txt", "data.Txt", "new", "sub"}},
        {"tremove of the file read itself",
         remove,
         "DATA.TXT",
         false,
         false,
         {"DATA.TXT", "Data.Txt", "data.Txt", "data.txt", "new", "sub"}},
        {"tcreate, the reads forgotten", create, "data.txt", true, true, {"data.txt", "new", "sub"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::filesystem::create_directory("sub");
        put("sub/in.txt", "linked input");
        put("DATA.TXT", "input");
        put("data.txt", "old output");
        put("new", "new output");
        std::filesystem::create_symlink("sub/in.txt", "Data.Txt");
        std::filesystem::create_hard_link("DATA.TXT", "data.Txt");
        for (const char* in : {"DATA.TXT", "SUB\\IN.TXT"}) {
            tfile* f = topen(in);
            ASSERT_NE(f, nullptr) << in;
            tclose(f);
        }
        if (c.forget)
            tforgetreads();
        bool r = false;
        if (c.what == create) {
            tfile* f = tcreate(c.target);
            r = f != nullptr;
            tclose(f);
        } else if (c.what == rename) {
            r = trename("new", c.target);
        } else {
            r = tremove(c.target);
        }
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(names(), c.left);
        if (exists("DATA.TXT")) {
            EXPECT_EQ(get("DATA.TXT"), "input");
        }
        EXPECT_EQ(get("sub/in.txt"), "linked input");
        EXPECT_EQ(twasread("SUB\\In.Txt"), !c.forget);
        EXPECT_FALSE(twasread("new"));
    }
}

}  // namespace
