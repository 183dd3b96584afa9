// The copy of a whole file: the kernel's copy within a file system, the
// buffer across file systems and for files that report no length.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "dos/files/binfile.h"
#include "dos/files/syncahead.h"
#include "testkit/files.h"
#include "testkit/threads.h"

namespace {

namespace fs = std::filesystem;
using testkit::readfile;

std::string pattern(std::size_t n)
{
    std::string s(n, '\0');
    unsigned x = 7;
    for (char& c : s)
        c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    return s;
}

// Copies from into a new file in dir with a buffer of bufsize bytes; the
// copy's bytes, or "FAILED".
std::string copied(const fs::path& from, const fs::path& dir, unsigned bufsize)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = open((dir / "copy").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    std::string buf(bufsize, '\0');
    int r = in >= 0 && out >= 0 ? bincopy(in, out, buf.data(), bufsize) : -1;
    close(in);
    close(out);
    std::string got = r == 0 ? readfile(dir / "copy") : "FAILED";
    fs::remove(dir / "copy");
    return got;
}

TEST(BinCopy, WholeFileWhereverItComesFrom)
{
    testkit::tempdir disk("voxbincopy");
    ASSERT_FALSE(disk.path.empty());
    // tmpfs, where it is another file system than the scratch directory.
    struct stat a {};
    struct stat b {};
    bool othertfs = stat("/dev/shm", &a) == 0 && stat(disk.path.c_str(), &b) == 0 && a.st_dev != b.st_dev;
    testkit::tempdir shm("voxbincopy", othertfs ? fs::path("/dev/shm") : disk.path);

    struct ccase {
        const char* name;
        std::size_t size;
        unsigned bufsize;
        bool across;
    } cases[] = {
        {"empty", 0, 4096, false},
        {"one byte", 1, 4096, false},
        {"larger than the buffer, not a multiple of it", 3 * 4096 + 17, 4096, false},
        {"several megabytes", 5u << 20, 1 << 20, false},
        {"across file systems, larger than the buffer", 3 * 4096 + 17, 4096, true},
        {"across file systems, empty", 0, 4096, true},
        {"across file systems, several megabytes", (9u << 20) + 5, 1 << 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.across && !othertfs) {
            std::printf("skipped: no /dev/shm on a file system of its own\n");
            continue;
        }
        fs::path src = (c.across ? shm.path : disk.path) / "src";
        std::string data = pattern(c.size);
        testkit::writefile(src, data);
        EXPECT_EQ(copied(src, disk.path, c.bufsize), data);
    }

    // A file of /proc reports no length, yet has text: read() finds it.
    std::string version = readfile("/proc/version");
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(copied("/proc/version", disk.path, 16), version);
}

// A source whose reads fail (memory at address 0) fails the copy instead of
// giving an empty file.
TEST(BinCopy, AReadErrorFailsTheCopy)
{
    testkit::tempdir disk("voxbincopy");
    EXPECT_EQ(copied("/proc/self/mem", disk.path, 4096), "FAILED");
}

// A large copy goes on to the disk while it is made. A sync that fails
// meanwhile (a pipe's, as a write the disk refused would) fails the copy,
// though every write succeeded: the file's own sync would not hear of it.
TEST(BinCopy, AFailedSyncOnTheWayFailsTheCopy)
{
    testkit::tempdir disk("voxbincopy");
    fs::path src = disk.path / "src";
    testkit::writefile(src, pattern(9u << 20));
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // Past the first post the sync thread has started, and the copy waits
    // on the full pipe: the drain holds off until that thread has ended,
    // which only its failed sync ends before the copy does.
    std::thread drain([fd = p[0]] {
        std::string buf(1 << 16, '\0');
        std::size_t got = 0;
        bool waited = false;
        for (ssize_t r; (r = read(fd, buf.data(), buf.size())) > 0;) {
            got += static_cast<std::size_t>(r);
            if (!waited && got > static_cast<std::size_t>(aheadevery)) {
                EXPECT_EQ(threadsbecome(2), 2);
                waited = true;
            }
        }
    });
    int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    std::string buf(1 << 20, '\0');
    errno = 0;
    EXPECT_EQ(bincopy(in, p[1], buf.data(), static_cast<unsigned>(buf.size())), -1);
    EXPECT_EQ(errno, EINVAL);
    close(p[1]);
    drain.join();
    close(p[0]);
    close(in);
    EXPECT_EQ(threadsbecome(1), 1);
}

}  // namespace
