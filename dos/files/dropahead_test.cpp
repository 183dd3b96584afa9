// The pages of a file that a commit is about to replace go ahead of the
// rename; a file that lives on after it, or that the run reads, keeps its
// pages, and nothing but a regular file is ever opened.
#include "dos/files/dropahead.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/testdir.h"
#include "testkit/threads.h"

namespace {

constexpr long tmpfsmagic = 0x01021994;

class Dropahead : public InTempDir {};

// A file of n bytes, on the disk and all of it in the page cache.
void cached(const std::string& name, std::size_t n)
{
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::string block(1 << 16, 'x');
    for (std::size_t left = n; left > 0;) {
        std::size_t k = std::min(left, block.size());
        ASSERT_EQ(::write(fd, block.data(), k), static_cast<ssize_t>(k));
        left -= k;
    }
    // Clean pages, as a synced output's are: only those can go.
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
}

// The share of name's pages that are in the page cache.
double resident(const std::string& name)
{
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0)
        return -1;
    void* at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (at == MAP_FAILED)
        return -1;
    long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> in((static_cast<std::size_t>(st.st_size) + page - 1) / page);
    bool ok = ::mincore(at, static_cast<std::size_t>(st.st_size), in.data()) == 0;
    ::munmap(at, static_cast<std::size_t>(st.st_size));
    if (!ok)
        return -1;
    std::size_t n = 0;
    for (unsigned char c : in)
        n += c & 1;
    return static_cast<double>(n) / static_cast<double>(in.size());
}

bool none(const struct stat&) { return false; }

TEST_F(Dropahead, OnlyAFileTheRenameFreesLetsItsPagesGo)
{
    struct statfs fs;
    ASSERT_EQ(::statfs(".", &fs), 0);
    if (fs.f_type == tmpfsmagic)
        GTEST_SKIP() << "a file in memory has no pages to let go";
    constexpr std::size_t big = 4 << 20;
    struct row {
        const char* what;
        std::function<void()> make;  // what is at "old"
        std::string watched;         // the file whose pages are looked at
        std::function<bool(const struct stat&)> reads;
        bool drops;
    };
    const std::vector<row> rows = {
        {"a file of one link", [&] { cached("old", big); }, "old", none, true},
        {"exactly the least size", [&] { cached("old", dropmin); }, "old", none, true},
        {"a file under the least size", [&] { cached("old", dropmin - 4096); }, "old", none, false},
        {"a file the run reads", [&] { cached("old", big); }, "old",
         [](const struct stat& st) {
             struct stat o;
             return ::stat("old", &o) == 0 && o.st_ino == st.st_ino && o.st_dev == st.st_dev;
         },
         false},
        {"a second link of a file that stays",
         [&] {
             cached("kept", big);
             ASSERT_EQ(::link("kept", "old"), 0);
         },
         "kept", none, false},
        {"a symbolic link, which the rename replaces",
         [&] {
             cached("kept", big);
             ASSERT_EQ(::symlink("kept", "old"), 0);
         },
         "kept", none, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        r.make();
        ASSERT_GT(resident(r.watched), 0.9);
        dropahead d;
        dastart(&d, AT_FDCWD, "old", r.reads);
        EXPECT_EQ(d.running, r.drops);
        dastop(&d);
        EXPECT_FALSE(d.running);
        if (r.drops)
            EXPECT_LT(resident(r.watched), 0.1);
        else
            EXPECT_GT(resident(r.watched), 0.9);
        // The file itself is as it was.
        struct stat st;
        ASSERT_EQ(::stat(r.watched.c_str(), &st), 0);
        EXPECT_GE(st.st_size, static_cast<off_t>(dropmin - 4096));
    }
}

// Nothing at the name, or a directory or a FIFO there: no thread is
// started.
TEST_F(Dropahead, NoFileNoThread)
{
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    ASSERT_EQ(::mkdir("dir", 0700), 0);
    for (const char* name : {"none", "fifo", "dir"}) {
        SCOPED_TRACE(name);
        dropahead d;
        dastart(&d, AT_FDCWD, name, none);
        EXPECT_FALSE(d.running);
        dastop(&d);
    }
    EXPECT_EQ(threadsbecome(1), 1);
}

}  // namespace
