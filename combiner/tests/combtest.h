// What the combiner tests share: a fresh directory and memory console per
// test, and the files they start from (combfiles.h).
#pragma once

#include <string>
#include <vector>

#include "combiner/tests/combfiles.h"
#include "dos/files/textfile.h"
#include "dos/seams/resetseams.h"
#include "testkit/flow.h"
#include "testkit/keyharness.h"
#include "testkit/screencheck.h"
#include "testkit/testdir.h"

constexpr int greyonblue = 0x17, yellowonmagenta = 0x5E, yellowonblue = 0x1E, greyonblack = 0x07;

class Comb : public InTempDir {
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        // Each case is a run of its own: a file an earlier one read, since
        // removed, may have left its inode number to a file of this one.
        resetseams();
    }
    void TearDown() override
    {
        ::tcloseall();
        InTempDir::TearDown();
    }

    // The worked example: a profile of two questions with 3 and 2 choices
    // and two data files of ten body lines made with it.
    static void demofiles()
    {
        put("DEMO.PRO", profile(2, 1, {3, 2}));
        put("DEMO.DTA", data("3,2,0,5,1", 10, 1, 2));
        put("DEMO2.DTA", data("4,2,0,6,2", 10, 3, 4));
    }

    // One of the worked example's files as a case wants it: "-" removes
    // it, empty leaves it as it is, any other text replaces it.
    static void demofile(const std::string& name, const std::string& text)
    {
        if (text == "-")
            std::filesystem::remove(name);
        else if (!text.empty())
            put(name, text);
    }

    static void stub(const std::string& name)
    {
        put(name, "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(name, std::filesystem::perms::owner_all);
    }

    // Runs the flow on the keys; it always ends the program.
    static programend run(const std::function<void()>& f, const std::string& keys) { return runonkeys(f, keys); }
};
