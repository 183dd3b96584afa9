// A path walked entry by entry from directory descriptors: where it ends,
// the path it resolves to through links (relative, absolute, chained, with
// ".."), a missing entry on the way, a loop of links; and what is refused,
// played by another user for real where this runs as root.
#include "dos/files/pathwalk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>

#include "testkit/stranger.h"
#include "testkit/testdir.h"

namespace {

namespace fs = std::filesystem;

class Pathwalk : public InTempDir {};

TEST_F(Pathwalk, WhereAWalkEndsAndThePathItResolvesTo)
{
    fs::create_directories("a/b");
    put("a/b/file", "x");
    fs::create_symlink("b", "a/rel");
    fs::create_symlink(fs::current_path() / "a/b", "abs");
    fs::create_symlink("../a/rel/file", "a/chain");
    fs::create_symlink("missing", "dangling");
    fs::create_symlink("loop2", "loop1");
    fs::create_symlink("loop1", "loop2");
    const std::string here = fs::canonical(".").string();
    struct wcase {
        std::string path;
        std::string leaf, rest, resolved;  // leaf empty: the walk fails
    };
    const std::vector<wcase> cases = {
        {"a/b/file", "file", "", "a/b/file"},
        {"a/rel/file", "file", "", "a/b/file"},
        {"a/chain", "file", "", "a/b/file"},
        {"abs/file", "file", "", here + "/a/b/file"},
        {here + "/a/rel/../b/./file", "file", "", here + "/a/b/file"},
        {"a/b/..", ".", "", "a"},
        {"a/rel", "b", "", "a/b"},
        {"dangling", "missing", "", "missing"},
        {"a/none/deeper/x", "none", "/deeper/x", "a/none/deeper/x"},
        {"a/b/file/below", "file", "/below", "a/b/file/below"},
        {"loop1", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        walkend end;
        bool ok = walkpath(c.path, walkcheck::all, &end);
        if (c.leaf.empty()) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(errno, ELOOP);
            EXPECT_EQ(end.why, "");
            continue;
        }
        ASSERT_TRUE(ok) << end.where << ": " << end.why;
        EXPECT_EQ(end.leaf, c.leaf);
        EXPECT_EQ(end.rest, c.rest);
        EXPECT_EQ(end.resolved, c.resolved);
        // The descriptor is the directory holding the end.
        fs::path reached = c.resolved.substr(0, c.resolved.size() - c.rest.size());
        fs::path holder = c.leaf == "." ? reached : reached.parent_path();
        struct stat byfd {
        }, bypath{};
        ASSERT_EQ(fstat(end.dir, &byfd), 0);
        ASSERT_EQ(stat(holder.empty() ? "." : holder.c_str(), &bypath), 0);
        EXPECT_TRUE(byfd.st_dev == bypath.st_dev && byfd.st_ino == bypath.st_ino) << holder;
        close(end.dir);
    }
}

// What others may change: another user's link anywhere on the way; under
// walkcheck::all also a directory others may write without the sticky bit
// or one of another user's, and another user's entry in a sticky one. A
// link of the user's own in a sticky directory passes.
TEST_F(Pathwalk, WhatOthersMayChangeIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another user can be played only by root";
    const std::string uid = " (uid " + std::to_string(testkit::stranger) + ")";
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);  // the stranger may reach what lies below
    fs::create_directories("safe/x");
    fs::create_directories("sticky");
    fs::create_directories("open/x");
    fs::create_directories("theirs/x");
    ASSERT_EQ(chmod("sticky", 01777), 0);
    ASSERT_EQ(chmod("open", 0777), 0);
    ASSERT_EQ(chown("theirs", testkit::stranger, testkit::stranger), 0);
    fs::create_symlink("../safe", "sticky/mine");
    fs::create_symlink("../open/x", "safe/toopen");
    ASSERT_TRUE(
        testkit::asstranger([] { return symlink("../safe", "sticky/ann") == 0 && mkdir("sticky/annd", 0755) == 0; }));
    struct rcase {
        std::string path;
        walkcheck check;
        std::string where, why;  // where empty: passes
    };
    const std::vector<rcase> cases = {
        {"sticky/mine/x", walkcheck::all, "", ""},
        {"sticky/ann/x", walkcheck::links, "sticky/ann", "it is a symbolic link of another user's" + uid},
        {"sticky/ann/x", walkcheck::all, "sticky/ann", "it is a symbolic link of another user's" + uid},
        {"open/x", walkcheck::all, "open", "every user may write it"},
        {"open/x", walkcheck::links, "", ""},
        {"safe/toopen/y", walkcheck::all, "open", "every user may write it"},
        {"theirs/x", walkcheck::all, "theirs", "it belongs to another user" + uid},
        {"sticky/annd", walkcheck::all, "sticky/annd", "it belongs to another user" + uid},
        {"sticky/annd", walkcheck::links, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.check == walkcheck::all ? ", all" : ", links"));
        walkend end;
        bool ok = walkpath(c.path, c.check, &end);
        EXPECT_EQ(ok, c.where.empty());
        EXPECT_EQ(end.where, c.where);
        EXPECT_EQ(end.why, c.why);
        if (ok)
            close(end.dir);
    }
    EXPECT_EQ(unsafedir(dir.string() + "/open/x"), dir.string() + "/open: every user may write it");
    EXPECT_EQ(unsafedir(dir.string() + "/sticky/mine/x"), "");
}

}  // namespace
