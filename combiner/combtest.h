// What the combiner tests share: a fresh directory and memory console per
// test, file makers in the formats the engine reads, and screen checks.
#pragma once

#include <string>
#include <vector>

#include "dos/terminalseams.h"
#include "dos/textfile.h"
#include "dos/testdir.h"
#include "toolkit/testkit.h"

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

// Text and colours of a run of cells.
::testing::AssertionResult cellsare(int x, int y, const std::string& text, int attr);

// Row y holds text at column x and blanks elsewhere, all in attr: what a
// cleared screen with one message shows.
::testing::AssertionResult rowis(int y, int x, const std::string& text, int attr);

// An expected screen, built up from a background, texts and frames, and
// compared cell for cell.
struct wantscreen {
    screenbuf cells;
    explicit wantscreen(int attr);
    wantscreen& at(int x, int y, std::string_view text, int attr);
    wantscreen& box(int t, int b, int l, int r, int attr);  // single-line frame
};

::testing::AssertionResult screenis(const wantscreen& want);
