// Both built programs' first screens on a terminal with NO_COLOR set: the
// same characters as in colour, no colour at all, and each part still told
// apart by reverse video and bold.
#include "testkit/faultkit.h"
#include "testkit/testdir.h"

namespace {

namespace fs = std::filesystem;
using faultkit::proc;
using testkit::vcell;
using testkit::vscreen;

const std::string vxtladdbin = VXTLADD_PATH;
const std::string installbin = INSTALL_PATH;

// The cell where text (one cell a character) first starts on the screen.
const vcell* cellof(const vscreen& s, const std::string& text)
{
    for (int y = 1; y <= s.rows; ++y)
        for (int x = 1; x <= s.cols; ++x) {
            std::string run;
            for (int k = x; k <= s.cols && run.size() < text.size(); ++k)
                run += s.at(k, y).ch;
            if (run == text)
                return &s.at(x, y);
        }
    return nullptr;
}

class NoColor : public InTempDir {};

TEST_F(NoColor, TheFirstScreensInReverseVideoAndBold)
{
    fs::path drivec = adddrive('C');
    for (const char* n : {"VOXTAL.EXE", "RIZADI.EXE", "DAVEVEZI.EXE", "VXTLADD.EXE", "DEMO.PRO", "DEMO.DTA",
                          "VOXTAL.DOC", "README", "INSTALL.EXE"})
        put(n, std::string("file ") + n);
    const std::vector<std::string> env = {"VOXTAL_DRIVE_C=" + drivec.string(), "SHELL=/bin/true"};
    struct part {
        const char* text;
        bool reverse, bold;
    };
    const struct {
        const std::string* bin;
        const char* first;
        std::vector<part> parts;
    } programs[] = {
        {&vxtladdbin,
         "Press ENTER for current Drive/Directory",
         {{"Please enter the Drive letter", false, false},  // grey on blue
          {"[", false, true},                               // the field, bright yellow on magenta
          {"┌", false, false}}},
        {&installbin,
         "(target drive):",
         {{"Please specify the disk drive", true, false},  // black on grey
          {"╔", true, false},
          {"C ", false, true}}},  // the field
    };
    for (const auto& pr : programs) {
        SCOPED_TRACE(*pr.bin);
        vscreen colour, mono;
        for (bool nocolor : {false, true}) {
            std::vector<std::string> e = env;
            if (nocolor)
                e.push_back("NO_COLOR=1");
            proc p(*pr.bin, dir.string(), e, true);
            ASSERT_TRUE(p.waitfor(pr.first)) << p.out;
            (nocolor ? mono : colour) = p.screen;
        }
        ASSERT_TRUE(mono.clean()) << mono.odd;
        EXPECT_EQ(mono.text(), colour.text());
        int coloured = 0;
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x)
                coloured += mono.at(x, y).fg != -1 || mono.at(x, y).bg != -1;
        EXPECT_EQ(coloured, 0) << "cells with a colour";
        for (const auto& pt : pr.parts) {
            const vcell* c = cellof(mono, pt.text);
            ASSERT_NE(c, nullptr) << pt.text << "\n" << mono.text();
            EXPECT_EQ(c->reverse, pt.reverse) << pt.text;
            EXPECT_EQ(c->bold, pt.bold) << pt.text;
            EXPECT_NE(cellof(colour, pt.text)->bg, -1) << pt.text << ": coloured in colour";
        }
    }
}

}  // namespace
