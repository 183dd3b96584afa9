// Private directories that killed runs left are reclaimed by a later run:
// only the user's own, mode 0700, that no run holds and that hold nothing
// but the files the program puts there; a live run's, one being made,
// one holding a file of another name and another user's stay.
#include "dos/files/privdir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testkit/files.h"
#include "testkit/stranger.h"

namespace {

namespace fs = std::filesystem;

// A private directory with a file, made in a child that then ends without
// removing it, as a killed run leaves it; its time put back by age seconds.
fs::path leftbehind(time_t age)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        privdir d;
        if (!mkprivdir("vxreclaim", false, &d))
            _exit(1);
        testkit::writefile(fs::path(d.path) / "FILE", "left");
        if (write(fds[1], d.path.data(), d.path.size()) != static_cast<ssize_t>(d.path.size()))
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    std::string path;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        path.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    timespec t[2]{};
    clock_gettime(CLOCK_REALTIME, &t[0]);
    t[0].tv_sec -= age;
    t[1] = t[0];
    utimensat(AT_FDCWD, path.c_str(), t, 0);
    return path;
}

TEST(Privdir, WhatKilledRunsLeftIsReclaimedAndNothingElse)
{
    testkit::tempdir base("vxprivbase", "/tmp");
    ASSERT_FALSE(base.path.empty());
    const char* old = std::getenv("TMPDIR");
    std::string was = old ? old : "";
    setenv("TMPDIR", base.path.c_str(), 1);

    fs::path stale = leftbehind(3600), young = leftbehind(0), notes = leftbehind(0);
    ASSERT_FALSE(stale.empty());
    ASSERT_FALSE(young.empty());
    ASSERT_FALSE(notes.empty());
    testkit::writefile(notes / "NOTES", "the user's");
    // One being made is 0500 until its run holds it.
    fs::path making = base.path / "vxreclaim.Making";
    ASSERT_EQ(mkdir(making.c_str(), 0500), 0);
    // A live run's, as old.
    privdir live;
    ASSERT_TRUE(mkprivdir("vxreclaim", false, &live));
    fs::path held = live.path;
    timespec t[2]{};
    clock_gettime(CLOCK_REALTIME, &t[0]);
    t[0].tv_sec -= 3600;
    t[1] = t[0];
    utimensat(AT_FDCWD, held.c_str(), t, 0);
    // Another user's, as old and held by no one.
    fs::path strangers;
    if (geteuid() == 0) {
        strangers = leftbehind(3600);
        ASSERT_EQ(chown(strangers.c_str(), testkit::stranger, testkit::stranger), 0);
    }

    const std::array<const char*, 1> names{"FILE"};
    reclaimprivdirs(live, "vxreclaim", names);
    EXPECT_FALSE(fs::exists(stale)) << "a killed run's directory is reclaimed";
    EXPECT_FALSE(fs::exists(young)) << "however young: one not yet held is not yet 0700";
    EXPECT_TRUE(fs::exists(notes / "NOTES") && fs::exists(notes / "FILE")) << "one holding another file stays whole";
    EXPECT_TRUE(fs::exists(making)) << "one being made stays";
    EXPECT_TRUE(fs::exists(held)) << "a live run's directory stays";
    if (!strangers.empty()) {
        EXPECT_TRUE(fs::exists(strangers / "FILE")) << "another user's directory stays";
    }
    EXPECT_TRUE(rmprivdir(&live));
    if (was.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", was.c_str(), 1);
}

}  // namespace
