// For tests that work on files: a fresh directory made current for the
// test, the old current directory given back and the directory removed
// afterwards; drive letters on directories in it. A table test may call
// SetUp and TearDown again per case.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "testkit/files.h"

class InTempDir : public ::testing::Test {
protected:
    std::filesystem::path olddir, dir;

    void SetUp() override
    {
        if (!dir.empty())
            TearDown();
        else
            olddir = std::filesystem::current_path();
        dir = testkit::maketempdir("vxtest");
        ASSERT_FALSE(dir.empty());
        std::filesystem::current_path(dir);
    }
    void TearDown() override
    {
        if (dir.empty())
            return;
        std::filesystem::current_path(olddir);
        testkit::removetree(dir);
        dir.clear();
    }

    // Drive letter on a directory of its own in dir, named by the letter in
    // lower case, made if need be; its path.
    std::filesystem::path adddrive(char letter) const
    {
        std::filesystem::path d = dir / std::string(1, static_cast<char>(letter - 'A' + 'a'));
        std::filesystem::create_directories(d);
        setenv((std::string("VOXTAL_DRIVE_") + letter).c_str(), d.c_str(), 1);
        return d;
    }

    static void put(const std::string& name, const std::string& bytes) { testkit::writefile(name, bytes); }
    static std::string get(const std::string& name) { return testkit::readfile(name); }
    static bool exists(const std::string& name)
    {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(name, ec));
    }
    // The names in the current directory, sorted.
    static std::vector<std::string> names()
    {
        std::vector<std::string> v;
        for (const auto& e : std::filesystem::directory_iterator("."))
            v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
};
