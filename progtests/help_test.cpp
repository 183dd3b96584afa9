// What --help prints, as each of the four programs prints it: every line
// fits a terminal of 80 columns, so a usage read in the smallest window
// the screens need never wraps.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

#include "testkit/files.h"
#include "testkit/runprog.h"

namespace {

// The columns a line of UTF-8 takes: one per character, the bytes that
// continue a character taking none.
std::size_t columns(std::string_view line)
{
    std::size_t n = 0;
    for (char c : line)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

TEST(Help, EveryLineFitsEightyColumns)
{
    struct {
        const char* name;
        std::string bin;
    } progs[] = {
        {"vxtladd", VXTLADD_PATH},
        {"voxtal-install", VOXINST_PATH},
        {"INSTALL.EXE", INSTALL_PATH},
    };
    testkit::tempdir tmp("voxhelp");
    for (const auto& p : progs) {
        for (const char* opt : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(p.name) + " " + opt);
            testkit::runsetup run;
            run.bin = p.bin;
            run.args = {opt};
            run.outfile = (tmp.path / "out").string();
            testkit::runresult r = testkit::runprog(run);
            ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.err;
            std::string text = testkit::readfile(run.outfile);
            ASSERT_TRUE(text.starts_with("Usage: ") && text.ends_with("\n")) << text;
            std::size_t at = 0;
            for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
                std::string_view line(text.data() + at, end - at);
                EXPECT_LE(columns(line), 80u) << line;
                EXPECT_EQ(line.find('\t'), std::string_view::npos) << line;
            }
        }
    }
}

}  // namespace
