// What the combiner tests share: a fresh directory and memory console per
// test, and file makers in the formats the engine reads.
#pragma once

#include <string>
#include <vector>

#include "dos/terminalseams.h"
#include "dos/textfile.h"
#include "testkit/flow.h"
#include "testkit/screencheck.h"
#include "testkit/testdir.h"

constexpr int greyonblue = 0x17, yellowonmagenta = 0x5E, yellowonblue = 0x1E, greyonblack = 0x07;

class Comb : public InTempDir {
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        memconsole();
        runinprocess();
        clearstarted();
    }
    void TearDown() override
    {
        ::tcloseall();
        InTempDir::TearDown();
    }

    // A profile: first line "q,demog,title", then per question its line
    // ending in a comma and the choice count, three lines and the choices.
    static std::string profile(int q, int demog, const std::vector<int>& counts)
    {
        std::string s = std::to_string(q) + "," + std::to_string(demog) + ",Test survey\r\n";
        for (std::size_t j = 0; j < counts.size(); ++j) {
            s += "Question " + std::to_string(j + 1) + " text," + std::to_string(counts[j]) + "\r\n";
            s += "help one\r\nhelp two\r\nhelp three\r\n";
            for (int k = 0; k < counts[j]; ++k)
                s += "choice " + std::to_string(k + 1) + "\r\n";
        }
        return s;
    }

    // A data file: the five header fields, then body lines a+i,b+i.
    static std::string data(const std::string& hdr, int lines, int a, int b)
    {
        std::string s = hdr + "\r\n";
        for (int i = 0; i < lines; ++i)
            s += std::to_string(a + i) + "," + std::to_string(b + i) + "\r\n";
        return s;
    }

    // The worked example: a profile of two questions with 3 and 2 choices
    // and two data files of ten body lines made with it.
    static void demofiles()
    {
        put("DEMO.PRO", profile(2, 1, {3, 2}));
        put("DEMO.DTA", data("3,2,0,5,1", 10, 1, 2));
        put("DEMO2.DTA", data("4,2,0,6,2", 10, 3, 4));
    }

    static void stub(const std::string& name)
    {
        put(name, "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(name, std::filesystem::perms::owner_all);
    }

    // Runs the flow on the keys; it always ends the program.
    static programend run(const std::function<void()>& f, const std::string& keys)
    {
        setkeys({});
        addkeys(keys);
        auto end = runflow(f);
        EXPECT_TRUE(end.has_value());
        return end.value_or(programend{-1, false});
    }
};
