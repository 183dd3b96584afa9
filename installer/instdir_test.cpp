// The package installed into a host directory without a screen: each file
// an ordinary file of its own with the source's bytes, time and mode less
// the umask; whatever held a name (a link, a hard link, a running program)
// replaced and never written through; what may not be replaced refused with
// its line and left as it was; the directory made with its parents.
#include "installer/instdir.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>

#include "dos/processes/failnote.h"
#include "installer/tests/insttest.h"
#include "testkit/placelog.h"
#include "testkit/stranger.h"

namespace {

class Target : public Scratch {
protected:
    fs::path notesfile;

    void SetUp() override
    {
        Scratch::SetUp();
        setnotename("voxtal-install");
        package();
        for (const char* n : {"VOXTAL.EXE", "RIZADI.EXE", "DAVEVEZI.EXE", "VXTLADD.EXE", "INSTALL.EXE"})
            fs::permissions(pkg / n, static_cast<fs::perms>(0755));
        fs::permissions(pkg / "VOXTAL.DOC", static_cast<fs::perms>(0640));
        fs::permissions(pkg / "DEMO.DTA", static_cast<fs::perms>(0600));
    }

    void TearDown() override
    {
        writenotes();
        setnotefd(2);
        Scratch::TearDown();
    }

    // The lines kept so far, as standard error would get them.
    std::string notes()
    {
        fs::path f = tmp / "notes";
        int fd = open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        setnotefd(fd);
        writenotes();
        setnotefd(2);
        close(fd);
        std::string s = readfile(f);
        fs::remove(f);
        return s;
    }

    // dir holds the list names and nothing else, each a copy of the
    // package's but those in other.
    void expectinstalled(const fs::path& dir, const std::vector<std::string>& other = {})
    {
        std::vector<std::string> want(filenms.begin(), filenms.end());
        std::sort(want.begin(), want.end());
        std::vector<std::string> got;
        for (const auto& e : fs::directory_iterator(dir))
            got.push_back(e.path().filename().string());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << dir;
        for (const char* n : filenms)
            if (std::find(other.begin(), other.end(), n) == other.end())
                expectcopyof(dir / n, pkg / n);
    }

    // What a file is, links not followed: kind, mode, time, bytes.
    static std::string state(const fs::path& p)
    {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0)
            return std::string("missing: ") + std::strerror(errno);
        std::string s = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + " ";
        if (S_ISLNK(st.st_mode))
            return s + fs::read_symlink(p).string();
        return S_ISREG(st.st_mode) ? s + readfile(p) : s;
    }
};

// The files as the package has them, whatever the umask, from a package
// directory nobody may write (as under /usr), into a directory made with its parents
// as the installer makes its own.
TEST_F(Target, EachFileAsThePackageHasIt)
{
    fs::permissions(pkg, static_cast<fs::perms>(0555));
    mode_t old = umask(0);
    for (mode_t mask : {022, 077, 027, 0}) {
        umask(mask);
        fs::path dir = tmp / ("t" + std::to_string(mask)) / "a" / "VXTL";
        std::string full = mktarget(dir.string());
        EXPECT_EQ(full, dir.string());
        ASSERT_TRUE(instdir(pkg.string(), full)) << mask;
        EXPECT_EQ(notes(), "") << mask;
        expectinstalled(dir);
        for (const fs::path& made : {dir, dir.parent_path(), dir.parent_path().parent_path()}) {
            struct stat st {};
            ASSERT_EQ(stat(made.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0777 & ~mask) << made;
        }
        // Again over the first install: the same files.
        EXPECT_TRUE(instdir(pkg.string(), full));
        expectinstalled(dir);
    }
    umask(old);
    fs::permissions(pkg, static_cast<fs::perms>(0755));
}

// Each file is on the disk before the install says it is done (synced,
// renamed, its directory synced), over an old install as into a new one,
// and so is each directory made on the way, with the one it is in.
TEST_F(Target, EachFileAndDirectoryMadeIsDurable)
{
    fs::path dir = tmp / "new" / "VXTL";
    for (const char* round : {"new", "over the first"}) {
        SCOPED_TRACE(round);
        std::string why;
        bool renamedall = true;
        {
            testkit::watchplaces watch;
            std::string full = mktarget(dir.string());
            ASSERT_TRUE(instdir(pkg.string(), full));
            for (const char* name : filenms)
                renamedall = renamedall && testkit::renamedto(testkit::placelog(), name);
            if (std::string_view(round) == "new") {
                for (const fs::path& made : {dir, dir.parent_path(), tmp})
                    EXPECT_TRUE(testkit::dirsynced(testkit::placelog(), made.string())) << made;
            }
            why = testkit::undurable(testkit::placelog());
        }
        EXPECT_TRUE(renamedall);
        EXPECT_EQ(why, "");
        expectinstalled(dir);
    }
}

// Links at the destination names are replaced by the copies: the files and
// directories they lead to stay exactly as they were, and so does the
// other name of a hard link.
TEST_F(Target, LinksAtTheNamesAreReplacedNeverWrittenThrough)
{
    fs::path dir = tmp / "t", away = tmp / "away";
    fs::create_directories(dir);
    fs::create_directories(away / "dir");
    writefile(away / "file", "someone else's file\n");
    setmtime(away / "file", 1'234'567'890, 5);
    writefile(away / "readonly", "read-only, somewhere else\n");
    fs::permissions(away / "readonly", static_cast<fs::perms>(0444));
    writefile(away / "hard", "a second name of this file\n");
    fs::permissions(away / "hard", static_cast<fs::perms>(0644));

    fs::create_symlink(away / "file", dir / "VOXTAL.EXE");
    fs::create_symlink(away / "readonly", dir / "DEMO.PRO");
    fs::create_symlink(away / "missing", dir / "README");
    fs::create_symlink(away / "dir", dir / "VOXTAL.DOC");
    fs::create_symlink("../away/file", dir / "RIZADI.EXE");
    fs::create_symlink(dir / "DEMO.DTA", dir / "DEMO.DTA");  // a loop
    fs::create_hard_link(away / "hard", dir / "VXTLADD.EXE");
    std::map<std::string, std::string> before;
    for (const auto& e : fs::recursive_directory_iterator(away))
        before[e.path().string()] = state(e.path());

    ASSERT_TRUE(instdir(pkg.string(), dir.string()));
    EXPECT_EQ(notes(), "");
    expectinstalled(dir);
    std::map<std::string, std::string> after;
    for (const auto& e : fs::recursive_directory_iterator(away))
        after[e.path().string()] = state(e.path());
    EXPECT_EQ(after, before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(away / "missing")));
}

// A program running from its installed copy keeps running on its own file
// while the name gets the new one.
TEST_F(Target, RunningProgramReplaced)
{
    fs::path dir = tmp / "t";
    fs::create_directories(dir);
    fs::copy_file("/bin/sleep", dir / "DAVEVEZI.EXE");
    fs::permissions(dir / "DAVEVEZI.EXE", static_cast<fs::perms>(0755));
    std::string old = readfile(dir / "DAVEVEZI.EXE");
    pid_t pid = startfrom(dir / "DAVEVEZI.EXE");
    ASSERT_GT(pid, 0);
    int fd = open((dir / "DAVEVEZI.EXE").c_str(), O_WRONLY);
    EXPECT_TRUE(fd < 0 && errno == ETXTBSY) << "the program does not run from the destination";
    if (fd >= 0)
        close(fd);

    EXPECT_TRUE(instdir(pkg.string(), dir.string()));
    EXPECT_EQ(notes(), "");
    expectinstalled(dir);
    std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    EXPECT_EQ(kill(pid, 0), 0) << "the program has ended";
    EXPECT_TRUE(readfile(exe) == old) << "the program lost its file";
    EXPECT_EQ(fs::read_symlink(exe).string(), (dir / "DAVEVEZI.EXE").string() + " (deleted)");
    stop(pid);
}

// What may not be replaced is refused, one line each, and left as it was;
// the other files are installed all the same.
TEST_F(Target, RefusedAtTheNameLeftAsItWas)
{
    struct holder {
        const char* name;
        const char* kind;
        const char* cause;
    };
    const holder cases[] = {
        {"README", "read-only file", "Permission denied"}, {"VOXTAL.EXE", "read-only program", "Permission denied"},
        {"DEMO.DTA", "directory", "Is a directory"},       {"DEMO.PRO", "FIFO", "File exists"},
        {"VOXTAL.DOC", "device", "File exists"},
    };
    for (const holder& c : cases) {
        SetUp();
        fs::path dir = tmp / "t";
        fs::create_directories(dir);
        fs::path at = dir / c.name;
        std::string kind = c.kind;
        if (kind == "read-only file" || kind == "read-only program") {
            writefile(at, "kept\n");
            fs::permissions(at, static_cast<fs::perms>(kind == "read-only file" ? 0444 : 0555));
        } else if (kind == "directory") {
            fs::create_directories(at / "inside");
        } else if (kind == "FIFO") {
            ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
        } else if (mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
            continue;  // no device may be made here
        }
        std::string before = state(at);
        EXPECT_FALSE(instdir(pkg.string(), dir.string())) << kind;
        EXPECT_EQ(notes(), "voxtal-install: Can't open destination file: " + at.string() + ": " + c.cause + "\n")
            << kind;
        EXPECT_EQ(state(at), before) << kind;
        expectinstalled(dir, {c.name});
    }
}

// The directory: made with its parents, from a relative name too; one that
// is there (through a link too) taken as it is; a file where a directory
// should be refused with its line.
TEST_F(Target, TheDirectory)
{
    ASSERT_EQ(chdir(tmp.c_str()), 0);
    const fs::path here = fs::current_path();
    fs::create_directories(tmp / "real");
    fs::create_symlink(tmp / "real", tmp / "link");
    writefile(tmp / "file", "a file\n");
    const struct {
        std::string given;
        std::string full;  // empty: refused
        std::string line;  // for a refusal
    } cases[] = {
        {"rel/a/b", (here / "rel/a/b").string(), ""},
        {"./rel//c/./", (here / "rel/c").string(), ""},
        {(tmp / "link").string(), (tmp / "link").string(), ""},
        {(tmp / "link/new").string(), (tmp / "link/new").string(), ""},
        {(tmp / "file").string(), "", "cannot create directory: " + (tmp / "file").string() + ": Not a directory"},
        {(tmp / "file/x/y").string(), "", "cannot create directory: " + (tmp / "file").string() + ": Not a directory"},
        {"", "", "cannot create directory: '': No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string full = mktarget(c.given);
        EXPECT_EQ(full, c.full) << c.given;
        if (c.full.empty()) {
            EXPECT_EQ(notes(), "voxtal-install: " + c.line + "\n") << c.given;
            continue;
        }
        EXPECT_EQ(notes(), "") << c.given;
        ASSERT_TRUE(instdir(pkg.string(), full)) << c.given;
        expectinstalled(full);
    }
    EXPECT_EQ(readfile(tmp / "file"), "a file\n");
    EXPECT_TRUE(fs::is_directory(tmp / "real/new"));
}

// The files go in by their names, so the way to the directory must be one
// no other user can make lead elsewhere: through another user's link, a
// directory of another user's or one others may write without the sticky
// bit, the target is refused with its line and nothing is made or
// written; the user's own link in a sticky directory is gone through.
TEST_F(Target, ReachedOnlyThroughWhatOthersCannotChange)
{
    bool root = geteuid() == 0;
    ASSERT_EQ(chmod(tmp.c_str(), 0755), 0);  // the stranger may reach what lies below
    fs::path docs = tmp / "docs", shared = tmp / "shared", open = tmp / "open", theirs = tmp / "theirs";
    for (const fs::path& d : {docs, shared, open, theirs})
        fs::create_directories(d);
    writefile(docs / "README", "mine\n");
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    fs::create_symlink(docs, shared / "mine");
    const std::string strangers = " (uid " + std::to_string(testkit::stranger) + ")";
    const struct {
        const char* what;
        fs::path given;
        std::string line;  // empty: installed
        bool stranger;     // the stranger played: only by root
    } cases[] = {
        {"another user's link in a sticky directory", shared / "VXTL",
         (shared / "VXTL").string() + ": it is a symbolic link of another user's" + strangers, true},
        {"the target made in a directory others may write", open / "new/VXTL",
         open.string() + ": every user may write it", false},
        {"the target made in another user's directory", theirs / "VXTL",
         theirs.string() + ": it belongs to another user" + strangers, true},
        {"the user's own link in a sticky directory", shared / "mine", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stranger && !root) {
            std::cout << "skipped: " << c.what << ": another user can be played only by root\n";
            continue;
        }
        if (c.stranger && c.given.parent_path() == shared) {
            ASSERT_TRUE(testkit::asstranger([&] { return symlink(docs.c_str(), c.given.c_str()) == 0; }));
        }
        if (c.stranger && c.given.parent_path() == theirs) {
            ASSERT_EQ(chown(theirs.c_str(), testkit::stranger, testkit::stranger), 0);
        }
        std::string full = mktarget(c.given.string());
        if (c.line.empty()) {
            EXPECT_EQ(full, c.given.string());
            EXPECT_EQ(notes(), "");
            ASSERT_TRUE(instdir(pkg.string(), full));
            expectinstalled(docs);
            continue;
        }
        EXPECT_EQ(full, "");
        EXPECT_EQ(notes(), "voxtal-install: cannot install into " + c.given.string() + ": " + c.line + "\n");
        EXPECT_EQ(readfile(docs / "README"), "mine\n");
        EXPECT_TRUE(fs::is_empty(open) && fs::is_empty(theirs)) << "a directory was made";
        EXPECT_EQ(std::distance(fs::directory_iterator(docs), fs::directory_iterator()), 1) << "a file was put in docs";
    }
}

// The package's own directory as the target: nothing changes, not even
// which file holds a name, and a read-only package file is no refusal.
TEST_F(Target, ThePackageItself)
{
    fs::permissions(pkg / "README", static_cast<fs::perms>(0444));
    std::map<std::string, std::string> before;
    for (const char* n : filenms) {
        struct stat st {};
        ASSERT_EQ(lstat((pkg / n).c_str(), &st), 0);
        before[n] = state(pkg / n) + " inode " + std::to_string(st.st_ino);
    }
    EXPECT_TRUE(instdir(pkg.string(), pkg.string()));
    EXPECT_EQ(notes(), "");
    for (const char* n : filenms) {
        struct stat st {};
        ASSERT_EQ(lstat((pkg / n).c_str(), &st), 0);
        EXPECT_EQ(state(pkg / n) + " inode " + std::to_string(st.st_ino), before[n]) << n;
    }
}

// The package's files are found regardless of case; one that is missing,
// or is no ordinary file, is a line of its own, and the rest are
// installed.
TEST_F(Target, PackageFiles)
{
    fs::rename(pkg / "DEMO.PRO", pkg / "demo.pro");
    fs::remove(pkg / "README");
    fs::remove(pkg / "VOXTAL.DOC");
    fs::create_directories(pkg / "VOXTAL.DOC");
    fs::path dir = tmp / "t";
    fs::create_directories(dir);
    EXPECT_FALSE(instdir(pkg.string(), dir.string()));
    EXPECT_EQ(notes(), "voxtal-install: Can't open source file: " + (pkg / "VOXTAL.DOC").string() +
                           ": Is a directory\nvoxtal-install: Can't open source file: " + (pkg / "README").string() +
                           ": No such file or directory\n");
    EXPECT_TRUE(readfile(dir / "DEMO.PRO") == readfile(pkg / "demo.pro"));
    EXPECT_FALSE(fs::exists(dir / "demo.pro"));
    EXPECT_FALSE(fs::exists(dir / "README"));
    EXPECT_FALSE(fs::exists(dir / "VOXTAL.DOC"));
}

}  // namespace
