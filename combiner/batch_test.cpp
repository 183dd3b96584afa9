// The combiner from the command line against the combiner on its screens:
// every batch run is checked against the built program run pairwise, left
// to right, with its keys piped in, as a user would have combined the
// files by hand; then --check on defective files, the usage errors and a
// thousand inputs in one run.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>

#include "combiner/batch.h"
#include "combiner/tests/combtest.h"
#include "testkit/faultkit.h"
#include "testkit/runprog.h"

namespace {

namespace fs = std::filesystem;
const std::string vxtladdbin = VXTLADD_PATH;

struct ran {
    int status = -1;
    std::string out, err;
};

// The built program in dir with these arguments and standard input from
// the file keys (or /dev/null); its outputs collected, its end as an exit
// status or 128 and the signal.
ran runprog(const fs::path& dir, const std::vector<std::string>& args, const std::string& keys = "", long fsize = -1,
            long nofile = -1)
{
    fs::path io = testkit::maketempdir("vxio");
    testkit::runsetup run;
    run.bin = vxtladdbin;
    run.args = args;
    run.dir = dir.string();
    run.keysfile = keys;
    run.outfile = (io / "out").string();
    run.fsize = fsize;
    run.nofile = nofile;
    testkit::runresult r = testkit::runprog(run);
    ran out;
    out.status = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : 128 + WTERMSIG(r.status);
    out.err = r.err;
    out.out = testkit::readfile(io / "out");
    testkit::removetree(io);
    return out;
}

// An output as a failure line names it: by its full path.
std::string full(const std::string& leaf) { return (fs::current_path() / leaf).string(); }

// A data file: its header, then lines body lines a+7i,b+3i.
std::string dat(const std::string& hdr, int lines, int a = 1, int b = 2)
{
    std::string s = hdr + "\r\n";
    for (int i = 0; i < lines; ++i)
        s += std::to_string(a + 7 * i) + "," + std::to_string(b + 3 * i) + "\r\n";
    return s;
}

std::string rep(const std::string& line, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += line;
    return s;
}

struct pairwise {
    int failstep = 0;  // 0 when every step went through
    std::string pro, dta;
};

std::string dname(std::size_t k) { return "D" + std::to_string(k) + ".DTA"; }

// The screens' combiner run step by step in a directory of its own: D0
// with D1, then the result (renamed Rs.DTA) with D2, and so on.
pairwise bypairs(const std::string& profile, const std::vector<std::string>& files)
{
    fs::path d = testkit::maketempdir("vxpair");
    testkit::writefile(d / "P.PRO", profile);
    for (std::size_t k = 0; k < files.size(); ++k)
        testkit::writefile(d / dname(k), files[k]);
    pairwise p;
    std::string left = "D0";
    for (std::size_t s = 1; s < files.size() && p.failstep == 0; ++s) {
        std::error_code ec;
        fs::remove(d / "combined.dta", ec);
        fs::remove(d / "voxtal.def", ec);
        testkit::writefile(d / "keys", "\rP\r" + left + "\rD" + std::to_string(s) + "\ry ");
        ran r = runprog(d, {}, (d / "keys").string());
        if (r.status != 0 || !fs::exists(d / "combined.dta")) {
            p.failstep = static_cast<int>(s);
            break;
        }
        left = "R" + std::to_string(s);
        fs::rename(d / "combined.dta", d / (left + ".DTA"));
    }
    if (p.failstep == 0) {
        p.pro = testkit::readfile(d / "combined.pro");
        p.dta = testkit::readfile(d / (left + ".DTA"));
    }
    testkit::removetree(d);
    return p;
}

// The step whose failure names this file: D0 and D1 are step 1's.
int stepof(const std::string& name)
{
    if (name == "P.PRO")
        return 1;
    int k = std::stoi(name.substr(1));
    return k == 0 ? 1 : k;
}

// The file the first line of a failure names ("vxtladd: D3.DTA:12: ...").
std::string named(const std::string& err)
{
    std::string rest = err.substr(std::string("vxtladd: ").size());
    return rest.substr(0, rest.find(':'));
}

class Batch : public InTempDir {
protected:
    // The batch run in ./work on copies of the case's files, an earlier
    // combined pair in ./work/out that a failure must leave as it was.
    ran batch(const std::string& profile, const std::vector<std::string>& files)
    {
        fs::create_directories("work/out");
        put("work/P.PRO", profile);
        put("work/out/combined.pro", "old pro\r\n");
        put("work/out/combined.dta", "old dta\r\n");
        std::vector<std::string> args{"-o", "out", "-p", "P.PRO"};
        for (std::size_t k = 0; k < files.size(); ++k) {
            put("work/" + dname(k), files[k]);
            args.push_back(dname(k));
        }
        return runprog("work", args);
    }

    // Batch and pairwise agree: the same bytes, or a failure at the same
    // step that leaves the old pair and no scratch file.
    void agree(const std::string& profile, const std::vector<std::string>& files, int wantfail = -1)
    {
        pairwise p = bypairs(profile, files);
        ran b = batch(profile, files);
        if (wantfail >= 0) {
            EXPECT_EQ(p.failstep, wantfail) << "the case itself";
        }
        if (p.failstep == 0) {
            ASSERT_EQ(b.status, 0) << b.err;
            EXPECT_EQ(b.err, "");
            EXPECT_EQ(b.out, "");
            EXPECT_EQ(get("work/out/combined.pro"), p.pro);
            EXPECT_EQ(get("work/out/combined.dta"), p.dta);
        } else {
            ASSERT_EQ(b.status, 1);
            ASSERT_FALSE(b.err.empty());
            EXPECT_EQ(std::count(b.err.begin(), b.err.end(), '\n'), 1) << b.err;
            EXPECT_EQ(stepof(named(b.err)), p.failstep) << b.err;
            EXPECT_EQ(get("work/out/combined.pro"), "old pro\r\n");
            EXPECT_EQ(get("work/out/combined.dta"), "old dta\r\n");
        }
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator("work/out"))
            left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"combined.dta", "combined.pro"})) << "no scratch left";
        testkit::removetree("work");
    }
};

std::string prof(int q, int demog, const std::vector<int>& counts)
{
    std::string s = std::to_string(q) + "," + std::to_string(demog) + ",Survey\r\n";
    for (std::size_t j = 0; j < counts.size(); ++j) {
        s += "Question " + std::to_string(j + 1) + "," + std::to_string(counts[j]) + "\r\n";
        s += "one\r\ntwo\r\nthree\r\n";
        for (int k = 0; k < counts[j]; ++k)
            s += "choice\r\n";
    }
    return s;
}

// Profile 2,demog with 3 and 2 choices: bypass 8, max 8n+2.
struct bcase {
    const char* name;
    std::string profile;
    std::vector<std::string> files;
    int failstep;  // of the pairwise runs, 0 for none
};

std::vector<bcase> cases()
{
    std::string p1 = prof(2, 1, {3, 2}), p3 = prof(2, 3, {3, 2});
    std::string over = "1,2,0,1,1\r\n1,2\r\n32760,5\r\n3,4\r\n";
    return {
        {"demog 1, two files, no flag", p1, {dat("3,2,0,5,1", 10), dat("4,2,0,6,2", 10, 3, 4)}, 0},
        {"demog 1, field 3 in the middle file",
         p1,
         {dat("3,2,0,5,1", 10), dat("4,2,1,6,2", 10, 3, 4), dat("1,2,0,1,1", 10, 9, 9)},
         0},
        {"demog 3, field 3 in none", p3, {dat("3,2,0,5,1", 26), dat("4,2,0,6,2", 26), dat("1,2,0,1,1", 26)}, 0},
        {"demog 3, field 3 in the first only",
         p3,
         {dat("3,2,2,5,1", 34), dat("4,2,0,6,2", 26, 5, 6), dat("1,2,0,1,1", 26, 7, 8)},
         0},
        {"demog 3, field 3 in the last only",
         p3,
         {dat("3,2,0,5,1", 26), dat("4,2,0,6,2", 26, 5, 6), dat("1,2,1,1,1", 34, 7, 8)},
         0},
        {"demog 3, field 3 in several",
         p3,
         {dat("3,2,1,5,1", 34), dat("4,2,0,6,2", 26), dat("1,2,3,1,1", 34), dat("2,2,0,2,2", 26)},
         0},
        {"demog 3, field 3 in the middle files",
         p3,
         {dat("3,2,0,5,1", 26), dat("4,2,1,6,2", 34), dat("1,2,3,1,1", 34), dat("2,2,0,2,2", 26)},
         0},
        {"demog 3, a negative field 3 drops a block",
         p3,
         {dat("3,2,2,5,1", 34), dat("4,2,-5,6,2", 18), dat("1,2,0,1,1", 26)},
         0},
        {"demog 0", prof(2, 0, {3, 2}), {dat("3,2,0,5,1", 2), dat("4,2,1,6,2", 2), dat("1,2,0,1,1", 2)}, 0},
        {"q 0", prof(0, 2, {}), {dat("3,0,0,5,1", 2), dat("4,0,4,6,2", 3), dat("1,0,0,1,1", 2)}, 0},
        {"many choices", prof(3, 2, {0, 4, 1}), {dat("3,3,0,5,1", 21), dat("4,3,0,6,2", 21)}, 0},
        {"lines written loosely",
         p1,
         {"3,2,0,5,1\n 1, 2\n+3,004\n5,6,7\n7\t,8\r\n9,9\n1,1\n2,2\n3,3\n4,4\n5,5\n6,6\nextra\n",
          "4,2,0,6,2\r\n1,1\r\n2,2\r\n3,3\r\n4,4\r\n5,5\r\n6,6\r\n7,7\r\n8,8\r\n9,9\r\n10,10\x1a,junk"},
         0},
        {"a sum that would wrap at step 2", p1, {dat("1,2,0,1,1", 10), dat("1,2,0,1,1", 10), over}, 2},
        {"a header sum that would wrap",
         p1,
         {dat("30000,2,0,5,1", 10), dat("4,2,0,6,2", 10), dat("3000,2,0,1,1", 10)},
         2},
        {"the first file short", p1, {dat("3,2,0,5,1", 9), dat("4,2,0,6,2", 10), dat("1,2,0,1,1", 10)}, 1},
        {"the second file short", p1, {dat("3,2,0,5,1", 10), dat("4,2,0,6,2", 3), dat("1,2,0,1,1", 10)}, 1},
        {"the last file short", p1, {dat("3,2,0,5,1", 10), dat("4,2,0,6,2", 10), dat("1,2,0,1,1", 0)}, 2},
        {"an empty file", p1, {dat("3,2,0,5,1", 10), "", dat("1,2,0,1,1", 10)}, 1},
        {"an empty last file", p1, {dat("3,2,0,5,1", 10), dat("4,2,0,6,2", 10), ""}, 2},
        {"a body line without a comma",
         p1,
         {dat("3,2,0,5,1", 10), dat("4,2,0,6,2", 10), "1,2,0,1,1\r\n1,1\r\n22\r\n"},
         2},
        {"step 1 fails late, step 2 early",
         p1,
         {dat("3,2,0,5,1", 10), "1,2,0,1,1\r\n" + rep("1,1\r\n", 9) + "32767,1\r\n", "1,2,0,1,1\r\nnone\r\n"},
         1},
        {"a header of four fields", p1, {dat("3,2,0,5,1", 10), dat("4,2,0,6", 10)}, 1},
    };
}

TEST_F(Batch, EqualsPairwiseRunsOfTheScreensProgram)
{
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        agree(c.profile, c.files, c.failstep);
    }
}

// A step whose left side has lines that the step above never reads: a
// failure in them is still that step's, before the short file of the next.
TEST_F(Batch, LinesNoStepAboveReadsStillFail)
{
    // demog 3: step 1 makes 34 lines (only D0's field 3 above 0), step 2
    // only 26 (the sum of field 3 drops to 0), its D2 short as well.
    std::string p3 = prof(2, 3, {3, 2});
    std::string d1 = "4,2,0,6,2\r\n";
    for (int i = 1; i <= 26; ++i)
        d1 += (i == 22 ? "900" : "1") + std::string(",1\r\n");
    std::string d0 = "3,2,2,5,1\r\n";
    for (int i = 1; i <= 34; ++i)
        d0 += (i == 30 ? "32000" : "1") + std::string(",1\r\n");
    agree(p3, {d0, d1, dat("1,2,-2,1,1", 3)}, 1);
    agree(p3, {dat("3,2,2,5,1", 34), dat("4,2,0,6,2", 26), dat("1,2,-2,1,1", 18)}, 0);
}

TEST_F(Batch, RandomCasesEqualPairwiseRuns)
{
    std::mt19937 rng(20261220);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int fails = 0;
    for (int round = 0; round < 40; ++round) {
        int q = pick(0, 3), demog = pick(0, 3);
        std::vector<int> counts;
        int s = 0;
        for (int j = 0; j < q; ++j)
            s += counts.emplace_back(pick(0, 3));
        int bypass = s + 1 + q, most = bypass * (demog + 1) + q;
        std::size_t n = static_cast<std::size_t>(pick(2, 5));
        std::vector<std::string> files;
        for (std::size_t k = 0; k < n; ++k) {
            int field3 = std::array{-1, 0, 0, 0, 1, 2}[static_cast<std::size_t>(pick(0, 5))];
            std::string f = std::to_string(pick(0, 9)) + "," + std::to_string(q) + "," + std::to_string(field3) + "," +
                            std::to_string(pick(0, 99)) + "," + std::to_string(pick(0, 99)) + "\r\n";
            int lines = pick(0, 9) == 0 ? pick(0, most) : most + pick(0, 2);
            for (int i = 0; i < lines; ++i)
                f += std::to_string(pick(0, 12000)) + "," + std::to_string(pick(-50, 50)) + "\r\n";
            files.push_back(f);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        pairwise p = bypairs(prof(q, demog, counts), files);
        fails += p.failstep != 0;
        agree(prof(q, demog, counts), files);
    }
    std::printf("random cases failing pairwise: %d of 40\n", fails);
}

TEST_F(Batch, AThousandInputsInOneRun)
{
    fs::create_directories("many");
    put("many/P.PRO", prof(1, 1, {1}));
    std::vector<std::string> args{"-p", "P.PRO"};
    for (int k = 0; k < 1000; ++k) {
        std::string name = "site" + std::to_string(k) + ".dta";
        put("many/" + name, "1,1," + std::to_string(k == 500) + ",2,3\r\n1,2\r\n3,4\r\n5,6\r\n7,8\r\n");
        args.push_back(name);
    }
    // A hard limit too low is said plainly, before anything is written.
    ran low = runprog("many", args, "", -1, 600);
    EXPECT_EQ(low.status, 1);
    EXPECT_EQ(low.err,
              "vxtladd: 1000 data files need 1016 files open at once, but this system allows 600 (ulimit -Hn): "
              "combine them in groups, then the groups' results\n");
    EXPECT_FALSE(exists("many/combined.pro"));
    // A soft limit of 256, far below what a thousand inputs need: the
    // program raises it up to the hard limit.
    rlimit old{};
    getrlimit(RLIMIT_NOFILE, &old);
    if (old.rlim_max != RLIM_INFINITY && old.rlim_max < 1100)
        GTEST_SKIP() << "hard limit on open files below 1100";
    rlimit lim = old;
    lim.rlim_cur = 256;
    setrlimit(RLIMIT_NOFILE, &lim);
    ran r = runprog("many", args);
    setrlimit(RLIMIT_NOFILE, &old);
    ASSERT_EQ(r.status, 0) << r.err;
    // bypass 3, max 4 lines: site500 alone has field 3 above 0, so its
    // first three lines stand alone, and its fourth is added to the first
    // lines of all the others.
    EXPECT_EQ(get("many/combined.dta"), "1000,1,1,2000,3000\r\n1,2\r\n3,4\r\n5,6\r\n1006,2006\r\n");
}

// A profile whose data files hold exactly lines body lines (demog 1, one
// question of lines - 3 choices).
std::string profwith(int lines) { return prof(1, 1, {lines - 3}); }

// A data file of that profile: lines body lines of plain numbers, a
// different run of them for each base, those at the line numbers in
// replaced (1 the first body line) given instead.
std::string body(int lines, int base, const std::map<int, std::string>& replaced = {})
{
    std::string s = "1,1,0,1,1\r\n";
    for (int i = 1; i <= lines; ++i) {
        auto o = replaced.find(i);
        s += o != replaced.end()
                 ? o->second
                 : std::to_string((base * 31 + i * 7) % 1000) + "," + std::to_string((base + i * 13) % 1000) + "\r\n";
    }
    return s;
}

// Many inputs in runs, more than the merge adds digit by digit at once:
// each line's sums as every file's numbers add up, with plain lines only
// and with lines that are not plain in files far down the list.
TEST_F(Batch, ManyInputsInRunsSumEveryFile)
{
    // More lines of sums than a quarter of the output's buffer holds.
    const int n = 5000, files = 70;
    for (bool mixed : {false, true}) {
        SCOPED_TRACE(mixed ? "with lines that are not plain" : "plain lines only");
        std::vector<std::string> data;
        std::vector<int> sum1(n + 1, 0), sum2(n + 1, 0);
        for (int k = 0; k < files; ++k) {
            std::string d = "1,1,0,1,1\r\n";
            for (int i = 1; i <= n; ++i) {
                // Seventy numbers below 450 fit in 16 bits.
                int a = (k * 31 + i * 7) % 450, b = (k + i * 13) % 450;
                if (mixed && k >= 29 && (i == 100 + k || i == 1500))
                    d += (i == 1500 ? "0" : " ") + std::to_string(a) + "," + std::to_string(b) + "\r\n";
                else
                    d += std::to_string(a) + "," + std::to_string(b) + "\r\n";
                sum1[i] += a;
                sum2[i] += b;
            }
            data.push_back(d);
        }
        std::string want =
            std::to_string(files) + ",1,0," + std::to_string(files) + "," + std::to_string(files) + "\r\n";
        for (int i = 1; i <= n; ++i)
            want += std::to_string(sum1[i]) + "," + std::to_string(sum2[i]) + "\r\n";
        ran r = batch(profwith(n), data);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(get("work/out/combined.dta") == want) << "the sums differ";
        testkit::removetree("work");
    }
}

// A data file of exactly size bytes and lines lines of "1,1" and "11,1".
std::string sized(std::size_t size, int* lines)
{
    std::string s = "1,1,0,1,1\r\n";
    std::size_t b = size - s.size(), n = b / 5, longer = b - 5 * n;
    for (std::size_t i = 0; i < n; ++i)
        s += i < longer ? "11,1\r\n" : "1,1\r\n";
    *lines = static_cast<int>(n);
    return s;
}

// The many data files that every step only adds line by line are combined
// in runs of whole plain lines between refills of their buffers: each kind
// of line and place that stops a run, against the pairwise runs, and where
// a run stops at a failure, its exact message.
TEST_F(Batch, RunsOfPlainLinesStopWhereALineIsNotPlain)
{
    const int n = 3000;
    std::string p = profwith(n);
    // Longer than the buffer of each of three or four files.
    const std::size_t longer = batchbuf(4) + 3000;
    std::string wide = std::string(longer, ' ') + "7,8\r\n", zeros = std::string(longer + 11000, '0') + "3,0004\r\n";
    struct rcase {
        const char* name;
        std::vector<std::string> files;
        std::string err;  // of a failing run, else empty
    };
    std::vector<rcase> rcases = {
        {"plain lines only", {body(n, 1), body(n, 2), body(n, 3), body(n, 4)}, ""},
        {"lines that are not plain amid a run",
         {body(n, 1, {{260, "5 ,6\r\n"}, {2999, "1,\r\n"}}),
          body(n, 2, {{250, "+5,6\r\n"}, {251, "12345,1\r\n"}, {900, "3,4\r\r\n"}}),
          body(n, 3, {{250, "5,6\n"}, {1000, "-7,-8\r\n"}, {1001, "07,08,9\r\n"}})},
         ""},
        {"lines longer than the buffer",
         {body(n, 1, {{400, wide}}), body(n, 2, {{401, zeros}}), body(n, 3, {{400, wide}, {n, zeros}})},
         ""},
        {"the last line without its line end",
         {body(n, 1), body(n, 2) + "1,1", body(n, 3).substr(0, 0) + body(n, 3)},
         ""},
        {"sums at the 16-bit limit",
         {body(n, 1, {{300, "9999,9999\r\n"}}), body(n, 2, {{300, "9999,9999\r\n"}}),
          body(n, 3, {{300, "9999,9999\r\n"}}), body(n, 4, {{300, "2770,2770\r\n"}})},
         ""},
        {"a first sum past the 16-bit limit",
         {body(n, 1, {{300, "9999,1\r\n"}}), body(n, 2, {{300, "9999,1\r\n"}}), body(n, 3, {{300, "9999,1\r\n"}}),
          body(n, 4, {{300, "2771,1\r\n"}})},
         "vxtladd: D3.DTA:301: sum too large for a data file (29997 + 2771, step 3)\n"},
        {"a second sum past the 16-bit limit",
         {body(n, 1, {{2000, "1,9999\r\n"}}), body(n, 2, {{2000, "1,9999\r\n"}}), body(n, 3, {{2000, "1,9999\r\n"}}),
          body(n, 4, {{2000, "1,9999\r\n"}})},
         "vxtladd: D3.DTA:2001: sum too large for a data file (29997 + 9999, step 3)\n"},
        {"a line without a comma amid a run",
         {body(n, 1), body(n, 2), body(n, 3, {{500, "77\r\n"}}), body(n, 4)},
         "vxtladd: D2.DTA:501: body line has no comma\n"},
        {"a file short amid the others",
         {body(n, 1), body(n, 2).substr(0, body(n, 2).rfind("\r\n", body(n, 2).size() - 3) + 2), body(n, 3)},
         "vxtladd: D1.DTA: ends after 2,999 of 3,000 body lines\n"},
    };
    for (const auto& c : rcases) {
        SCOPED_TRACE(c.name);
        agree(p, c.files, c.err.empty() ? 0 : stepof(named(c.err)));
        if (!c.err.empty()) {
            EXPECT_EQ(batch(p, c.files).err, c.err);
            testkit::removetree("work");
        }
    }
    // Files that end exactly where a buffer of theirs does, or a byte to
    // either side, the others longer (a profile's choice count bounds
    // their lines).
    const std::size_t batch4 = batchbuf(4);
    for (std::size_t size : {batch4 - 1, batch4, batch4 + 1, 2 * batch4, 2 * batch4 + 5}) {
        SCOPED_TRACE(size);
        int lines = 0;
        std::string exact = sized(size, &lines);
        std::string more = exact + "5,5\r\n";
        agree(profwith(lines), {exact, body(lines, 7) + "1,1\r\n", exact, more}, 0);
    }
}

}  // namespace

namespace {

struct checkcase {
    const char* name;
    std::string profile;
    std::vector<std::string> files;
    int status;
    std::string err;  // every line, in order
};

std::vector<checkcase> checkcases()
{
    std::string p1 = prof(2, 1, {3, 2}), p3 = prof(2, 3, {3, 2});
    return {
        {"sound files", p1, {dat("3,2,0,5,1", 10), dat("4,2,0,6,2", 10)}, 0, ""},
        {"one sound file", p3, {dat("3,2,1,5,1", 34)}, 0, ""},
        // One file alone is judged by what no partner changes: with field 3
        // above 0 it gives 26 lines with a partner whose field 3 brings the
        // sum to 0, 34 with one of 0.
        {"one file with as many lines as some partner needs",
         p3,
         {dat("3,2,1,5,1", 26)},
         0,
         "vxtladd: D0.DTA: note: checked alone: 26 body lines, which a combine reads all of with some data files: "
         "it reads 26 to 34, by field 3 of the other file's header\n"},
        {"one file short of what every partner needs",
         p3,
         {dat("3,2,1,5,1", 25)},
         1,
         "vxtladd: D0.DTA: ends after 25 of 26 body lines\n"},
        {"one file of a negative field 3, checked alone",
         "0,2,\r\n",
         {dat("1,0,-5,0,0", 1)},
         0,
         "vxtladd: D0.DTA: note: checked alone: 1 body line, which a combine reads all of with some data files: "
         "it reads 1 to 2, by field 3 of the other file's header\n"},
        {"the two files that combine, checked together",
         "0,2,\r\n",
         {dat("1,0,1,0,0", 2), dat("1,0,-5,0,0", 1)},
         0,
         ""},
        // The combine's own failures are reported whatever a later step
        // does: the first step's sum, under the second's refused header.
        {"a body sum under a header sum of a later step",
         "0,1,\r\n",
         {"1,0,0,0,0\r\n16384,1\r\n", "1,0,0,0,0\r\n16384,1\r\n", "32767,0,0,0,0\r\n1,1\r\n"},
         1,
         "vxtladd: D2.DTA:1: sum too large for a data file (header field 1: 2 + 32767, step 2)\n"
         "vxtladd: D1.DTA:2: sum too large for a data file (16384 + 16384, step 1)\n"},
        {"a body sum under an empty file",
         "0,1,\r\n",
         {"1,0,0,0,0\r\n16384,1\r\n", "1,0,0,0,0\r\n16384,1\r\n", ""},
         1,
         "vxtladd: D2.DTA: empty data file, which cannot be added\n"
         "vxtladd: D1.DTA:2: sum too large for a data file (16384 + 16384, step 1)\n"},
        {"a header of three fields",
         p1,
         {dat("3,2,0", 10), dat("4,2,0,6,2", 10)},
         1,
         "vxtladd: D0.DTA:1: header has 3 fields, needs 5\n"},
        {"a header number past 16 bits",
         p1,
         {dat("3,2,40000,5,1", 10), dat("4,2,0,6,2", 10)},
         1,
         "vxtladd: D0.DTA:1: header field 3 is outside -32768..32767\n"},
        {"every defective body line",
         p1,
         {dat("3,2,0,5,1", 10),
          "4,2,0,6,2\r\n1,1\r\n2,2\r\n33\r\n4,4\r\n5,-40000\r\n6,6\r\n\r\n8,8\r\n9,9\r\n10,10\r\n"},
         1,
         "vxtladd: D1.DTA:4: body line has no comma\n"
         "vxtladd: D1.DTA:6: body line has a number outside -32768..32767\n"
         "vxtladd: D1.DTA:8: body line has no comma\n"},
        {"too few body lines",
         p1,
         {dat("3,2,0,5,1", 10), dat("4,2,0,6,2", 3)},
         1,
         "vxtladd: D1.DTA: ends after 3 of 10 body lines\n"},
        {"extra lines are a note",
         p1,
         {dat("3,2,0,5,1", 12), dat("4,2,0,6,2", 10)},
         0,
         "vxtladd: D0.DTA:12: note: 2 lines after the last of the 10 body lines needed, not read\n"},
        {"one extra line is a note too",
         p1,
         {dat("3,2,0,5,1", 10), dat("4,2,0,6,2", 11)},
         0,
         "vxtladd: D1.DTA:12: note: 1 line after the last of the 10 body lines needed, not read\n"},
        {"the lines needed follow the flags of the files before",
         p3,
         {dat("3,2,2,5,1", 34), dat("4,2,0,6,2", 34), dat("1,2,0,1,1", 25)},
         1,
         "vxtladd: D1.DTA:28: note: 8 lines after the last of the 26 body lines needed, not read\n"
         "vxtladd: D2.DTA: ends after 25 of 26 body lines\n"},
        {"an empty file, and others still read",
         p1,
         {dat("3,2,0,5,1", 10), "", dat("1,2,0,1,1", 9)},
         1,
         "vxtladd: D1.DTA: empty data file, which cannot be added\n"
         "vxtladd: D2.DTA: ends after 9 of 10 body lines\n"},
        {"a header sum too large",
         p1,
         {dat("30000,2,0,5,1", 10), dat("3000,2,0,6,2", 10)},
         1,
         "vxtladd: D1.DTA:1: sum too large for a data file (header field 1: 30000 + 3000, step 1)\n"},
        {"sound files whose sums are too large",
         p1,
         {"1,2,0,1,1\r\n" + rep("1,1\r\n", 4) + "32760,1\r\n" + rep("1,1\r\n", 5), dat("1,2,0,1,1", 10)},
         1,
         "vxtladd: D1.DTA:6: sum too large for a data file (32760 + 29, step 1)\n"},
    };
}

TEST_F(Batch, CheckReportsEveryProblemWithItsLine)
{
    for (const auto& c : checkcases()) {
        SCOPED_TRACE(c.name);
        SetUp();
        put("P.PRO", c.profile);
        std::vector<std::string> args{"--check", "-p", "P.PRO"};
        for (std::size_t k = 0; k < c.files.size(); ++k) {
            put(dname(k), c.files[k]);
            args.push_back(dname(k));
        }
        auto before = faultkit::snapshot();
        ran r = runprog(".", args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(faultkit::snapshot(), before) << "nothing written";
    }
}

}  // namespace

namespace {

TEST_F(Batch, DefectiveProfilesStopAsOnTheScreens)
{
    struct {
        const char* name;
        std::string profile;
        std::string err;
    } cases[] = {
        {"empty", "", "vxtladd: P.PRO: is empty, not a profile\n"},
        {"no block base", "2\r\n",
         "vxtladd: P.PRO:1: first line does not begin with the question count and the block base, each ended by a "
         "comma\n"},
        {"too many questions", "100,1,x\r\n", "vxtladd: P.PRO:1: more than 99 questions (100)\n"},
        {"no choice count", "2,1,x\r\nQuestion one\r\n", "vxtladd: P.PRO:2: question line has no choice count\n"},
        {"ends inside a question", "2,1,x\r\nQ1,3\r\na\r\nb\r\n",
         "vxtladd: P.PRO: ends after 4 lines, inside question 1 of 2 (3 choices)\n"},
        {"ends inside a question at a carriage return", "2,1,x\r\nQ1,3\r\na\r\nb\r\n\r",
         "vxtladd: P.PRO: ends after 4 lines, inside question 1 of 2 (3 choices)\n"},
        {"ends inside a question at a line without its end", "2,1,x\r\nQ1,3\r\na\r\nb\r\nc",
         "vxtladd: P.PRO: ends after 5 lines, inside question 1 of 2 (3 choices)\n"},
        {"ends inside a question of empty lines, at carriage returns",
         "1,1,x\r\nQ1,20\r\n" + std::string(16, '\n') + std::string(17, '\r'),
         "vxtladd: P.PRO: ends after 18 lines, inside question 1 of 1 (20 choices)\n"},
        {"ends before a question", prof(2, 1, {3, 2}).substr(0, prof(2, 1, {3, 2}).find("Question 2")),
         "vxtladd: P.PRO: ends after 8 lines, before question 2 of 2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> files{dat("3,2,0,5,1", 10), dat("4,2,0,6,2", 10)};
        agree(c.profile, files, 1);
        SetUp();
        put("P.PRO", c.profile);
        put("D0.DTA", files[0]);
        put("D1.DTA", files[1]);
        ran r = runprog(".", {"-p", "P.PRO", "D0.DTA", "D1.DTA"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        r = runprog(".", {"--check", "-p", "P.PRO", "D0.DTA", "D1.DTA"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

// A data file given twice, by its name again, another name or a link,
// would count one machine's tallies twice: the combine and the check
// refuse it, naming both places, and nothing is written.
TEST_F(Batch, ADataFileGivenTwiceIsRefused)
{
    put("P.PRO", prof(2, 1, {3, 2}));
    put("D0.DTA", dat("3,2,0,5,1", 10));
    put("D1.DTA", dat("4,2,0,6,2", 10));
    fs::create_hard_link("D0.DTA", "HARD.DTA");
    fs::create_symlink("D0.DTA", "SOFT.DTA");
    struct tcase {
        const char* name;
        std::vector<std::string> files;
        std::string err;
    } cases[] = {
        {"its name again", {"D0.DTA", "D0.DTA"}, "D0.DTA: data file 2 is data file 1, D0.DTA, again"},
        {"another spelling", {"D0.DTA", "./D0.DTA"}, "./D0.DTA: data file 2 is data file 1, D0.DTA, again"},
        {"a hard link", {"D0.DTA", "D1.DTA", "HARD.DTA"}, "HARD.DTA: data file 3 is data file 1, D0.DTA, again"},
        {"a symbolic link", {"SOFT.DTA", "D1.DTA", "D0.DTA"}, "D0.DTA: data file 3 is data file 1, SOFT.DTA, again"},
    };
    auto before = faultkit::snapshot();
    for (const auto& c : cases)
        for (bool check : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (check ? ", --check" : ""));
            std::vector<std::string> args{"-p", "P.PRO"};
            if (check)
                args.insert(args.begin(), "--check");
            args.insert(args.end(), c.files.begin(), c.files.end());
            ran r = runprog(".", args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "vxtladd: " + c.err + ": a data file is combined only once\n");
            EXPECT_EQ(faultkit::snapshot(), before);
        }
}

// A write that fails (a file size limit, as on a full disk) at any point
// leaves the old pair and no scratch file, and says which file.
TEST_F(Batch, AFailedWriteLeavesTheOldPair)
{
    std::string pro = prof(2, 1, {3, 2});
    put("P.PRO", pro);
    put("D0.DTA", dat("3,2,0,5,1", 10, 1000, 2000));
    put("D1.DTA", dat("4,2,0,6,2", 10, 1000, 2000));
    put("combined.pro", "old pro\r\n");
    put("combined.dta", "old dta\r\n");
    auto before = faultkit::snapshot();
    // The profile's duplicate (114 bytes) cut short, then the data's (136).
    for (long limit : {0L, 10L, 100L, 120L}) {
        SCOPED_TRACE(limit);
        ran r = runprog(".", {"-p", "P.PRO", "D0.DTA", "D1.DTA"}, "", limit);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vxtladd: " + full(limit < 114 ? "combined.pro" : "combined.dta") +
                             ": cannot write: File too large\n");
        EXPECT_EQ(faultkit::snapshot(), before);
    }
    // A directory in the way of one output: the other is not replaced
    // either.
    fs::remove("combined.dta");
    fs::create_directory("combined.dta");
    before = faultkit::snapshot();
    ran r = runprog(".", {"-p", "P.PRO", "D0.DTA", "D1.DTA"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxtladd: " + full("combined.dta") + ": cannot replace: not a regular file\n");
    EXPECT_EQ(faultkit::snapshot(), before);
    fs::remove("combined.dta");
    r = runprog(".", {"-p", "P.PRO", "D0.DTA", "D1.DTA"}, "", 100000);
    EXPECT_EQ(r.status, 0) << r.err;
}

// The write of a full buffer goes on behind the merge: one that fails is
// met where it would have been had the merge waited for it. Of two files,
// the merge ends there, so a defective line after it is never read; of
// three, the lines go on to be read for the lowest step that fails, and
// the write is said first.
TEST_F(Batch, AWriteThatFailsBehindTheMergeIsMetWhereItFailed)
{
    // 40,002 body lines, the output's first buffer full after some 26,000.
    put("P.PRO", prof(2, 5000, {3, 2}));
    std::string plain = "3,2,0,5,1\r\n" + rep("1,1\r\n", 40002);
    std::string bad = "4,2,0,6,2\r\n" + rep("1,1\r\n", 30000) + "x\r\n" + rep("1,1\r\n", 40001 - 30000);
    put("D0.DTA", plain);
    put("D1.DTA", bad);
    put("D2.DTA", plain);
    put("combined.pro", "old pro\r\n");
    put("combined.dta", "old dta\r\n");
    auto before = faultkit::snapshot();
    std::string write = "vxtladd: " + full("combined.dta") + ": cannot write: File too large\n";
    ran r = runprog(".", {"-p", "P.PRO", "D0.DTA", "D1.DTA"}, "", 2000);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, write);
    EXPECT_EQ(faultkit::snapshot(), before);
    r = runprog(".", {"-p", "P.PRO", "D0.DTA", "D1.DTA", "D2.DTA"}, "", 2000);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, write + "vxtladd: D1.DTA:30002: body line has no comma\n");
    EXPECT_EQ(faultkit::snapshot(), before);
}

TEST_F(Batch, AReadOnlyOutputIsKeptAndAReplacedOneKeepsItsBits)
{
    put("P.PRO", prof(2, 1, {3, 2}));
    put("D0.DTA", dat("3,2,0,5,1", 10));
    put("D1.DTA", dat("4,2,0,6,2", 10));
    put("combined.pro", "old pro\r\n");
    put("combined.dta", "old dta\r\n");
    for (const char* ro : {"combined.pro", "combined.dta"}) {
        SCOPED_TRACE(ro);
        fs::permissions("combined.pro", fs::perms(0640));
        fs::permissions("combined.dta", fs::perms(0640));
        fs::permissions(ro, fs::perms(0444));
        auto before = faultkit::snapshot();
        ran r = runprog(".", {"-p", "P.PRO", "D0.DTA", "D1.DTA"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vxtladd: " + full(ro) + ": cannot replace: Permission denied\n");
        EXPECT_EQ(faultkit::snapshot(), before);
        EXPECT_EQ(testkit::readfile("combined.dta"), "old dta\r\n");
    }
    fs::permissions("combined.pro", fs::perms(0640));
    fs::permissions("combined.dta", fs::perms(0604));
    ran r = runprog(".", {"-p", "P.PRO", "D0.DTA", "D1.DTA"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(testkit::readfile("combined.dta"), "old dta\r\n");
    EXPECT_EQ(fs::status("combined.pro").permissions(), fs::perms(0640));
    EXPECT_EQ(fs::status("combined.dta").permissions(), fs::perms(0604));
}

// A profile that is the file at combined.dta, by a link or a second name,
// is never replaced by the sums: the run fails with both outputs as they
// were.
TEST_F(Batch, TheProfileIsNeverReplacedByCombinedDta)
{
    put("D0.DTA", dat("3,2,0,5,1", 10));
    put("D1.DTA", dat("4,2,0,6,2", 10));
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "a hard link" : "a symbolic link");
        fs::remove("S.PRO");
        put("combined.dta", prof(2, 1, {3, 2}));
        put("combined.pro", "old pro\r\n");
        if (hard)
            fs::create_hard_link("combined.dta", "S.PRO");
        else
            fs::create_symlink("combined.dta", "S.PRO");
        auto before = faultkit::snapshot();
        ran r = runprog(".", {"-p", "S.PRO", "D0.DTA", "D1.DTA"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vxtladd: " + full("combined.dta") + ": cannot replace: it is the profile S.PRO\n");
        EXPECT_EQ(faultkit::snapshot(), before);
        EXPECT_EQ(testkit::readfile("combined.dta"), prof(2, 1, {3, 2}));
        EXPECT_EQ(testkit::readfile("combined.pro"), "old pro\r\n");
    }
}

}  // namespace

namespace {

// The scratch files of a run in the current directory.
std::vector<std::string> scratches()
{
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator("."))
        if (e.path().filename().string().rfind("vx", 0) == 0)
            v.push_back(e.path().filename().string());
    return v;
}

TEST_F(Batch, ASignalInTheMiddleLeavesTheOldPairAndNoScratch)
{
    // 99 questions of 29 choices, block base 300: 921,099 body lines.
    put("P.PRO", prof(99, 300, std::vector<int>(99, 29)));
    put("A.DTA", dat("1,99,0,1,1", 0) + rep("1,2\r\n", 921099));
    put("B.DTA", dat("1,99,0,1,1", 0) + rep("3,4\r\n", 921099));
    put("combined.pro", "old pro\r\n");
    put("combined.dta", "old dta\r\n");
    auto before = faultkit::snapshot();
    bool caught = false;
    for (int attempt = 0; attempt < 50 && !caught; ++attempt) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execl(vxtladdbin.c_str(), vxtladdbin.c_str(), "-p", "P.PRO", "A.DTA", "B.DTA", nullptr);
            _exit(127);
        }
        long long end = testpty::nowms() + 10000;
        while (scratches().empty() && testpty::nowms() < end && waitpid(pid, nullptr, WNOHANG) == 0) {
        }
        kill(pid, SIGTERM);
        int st = 0;
        waitpid(pid, &st, 0);
        caught = WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM;
        if (caught) {
            EXPECT_TRUE(scratches().empty());
            EXPECT_EQ(faultkit::snapshot(), before);
        } else {
            put("combined.pro", "old pro\r\n");
            put("combined.dta", "old dta\r\n");
        }
    }
    EXPECT_TRUE(caught) << "every run ended before the signal";
}

}  // namespace

namespace {

TEST_F(Batch, AWrongCommandLineIsAUsageError)
{
    put("P.PRO", prof(2, 1, {3, 2}));
    put("D0.DTA", dat("3,2,0,5,1", 10));
    struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"-p", "P.PRO"}, "missing data files: at least two to combine"},
        {{"-p", "P.PRO", "D0.DTA"}, "missing data file: at least two to combine"},
        {{"-v", "--output-dir=.", "D0.DTA", "D0.DTA"}, "missing profile: name it with -p PROFILE"},
        {{"D0.DTA", "D0.DTA"}, "extra operand 'D0.DTA'"},
        {{"--check", "-p", "P.PRO"}, "missing data file after 'P.PRO'"},
        {{"--check", "-o", ".", "-p", "P.PRO", "D0.DTA"}, "--check writes nothing: no -o with it"},
        {{"D0.DTA", "D0.DTA", "-p"}, "option requires an argument -- 'p'"},
        {{"-p", "P.PRO", "D0.DTA", "D0.DTA", "--output-dir"}, "option '--output-dir' requires an argument"},
        {{"-p", "P.PRO", "-q", "D0.DTA", "D0.DTA"}, "invalid option -- 'q'"},
    };
    auto before = faultkit::snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        ran r = runprog(".", c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "vxtladd: " + c.said + "\nTry 'vxtladd --help' for more information.\n");
    }
    EXPECT_EQ(faultkit::snapshot(), before);
    // A directory that is not there is a failure of the run, not of the
    // command line.
    ran r = runprog(".", {"-o", "nowhere", "-p", "P.PRO", "D0.DTA", "D0.DTA"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxtladd: nowhere: No such file or directory\n");
    EXPECT_EQ(faultkit::snapshot(), before);
}

// The options' long forms, clustered short ones, host names as given (no
// upper case, no extension) and what -v prints.
TEST_F(Batch, OptionsAndNamesAsTheShellGivesThem)
{
    fs::create_directories("in/out");
    put("in/survey.pro", prof(2, 1, {3, 2}));
    put("in/site1.dta", dat("3,2,0,5,1", 10));
    put("in/site2", dat("4,2,0,6,2", 12, 3, 4));
    put("in/SITE1.DTA", "not this one\r\n");
    // A settings file that would hand off to the main program on the
    // screens: here it is neither read nor written, and nothing starts.
    put("voxtal.def", "\"current\",0,11");
    put("VOXTAL.EXE", "#!/bin/sh\ntouch started\n");
    fs::permissions("VOXTAL.EXE", fs::perms::owner_all);
    ran r = runprog(".", {"-vo", "in/out", "--prof=in/survey.pro", "in/site1.dta", "in/site2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "in/site1.dta: 10 body lines read\n"
              "in/site2: 10 body lines read\n"
              "in/out/combined.dta: 2 data files combined; header 7,2,0,11,3; 10 body lines\n");
    EXPECT_EQ(get("in/out/combined.pro"), prof(2, 1, {3, 2}));
    EXPECT_EQ(get("in/out/combined.dta").substr(0, 17), "7,2,0,11,3\r\n4,6\r\n");
    ran c = runprog("in", {"--check", "--verbose", "--profile", "survey.pro", "site1.dta", "site2"});
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, "site1.dta: 10 body lines, as needed\nsite2: 10 body lines, as needed\n");
    EXPECT_EQ(c.err, "vxtladd: site2:12: note: 2 lines after the last of the 10 body lines needed, not read\n");
    EXPECT_EQ(get("voxtal.def"), "\"current\",0,11");
    EXPECT_FALSE(exists("started"));
    EXPECT_FALSE(exists("in/started"));
}

// On a terminal the run takes none of it: no alternate screen, no mode
// change, only what it has to say.
TEST_F(Batch, OnATerminalNothingButItsLines)
{
    put("P.PRO", prof(2, 1, {3, 2}));
    put("D0.DTA", dat("3,2,0,5,1", 10));
    std::string bin = vxtladdbin;
    testpty::ptychild p([&bin] {
        execl(bin.c_str(), bin.c_str(), "-p", "P.PRO", "D0.DTA", "NONE.DTA", nullptr);
        _exit(127);
    });
    ASSERT_TRUE(p.waitend());
    EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 1) << p.status;
    EXPECT_EQ(p.out.find('\x1b'), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("vxtladd: NONE.DTA: No such file or directory"), std::string::npos) << p.out;
    EXPECT_TRUE(faultkit::samemode(p.mode(), p.before));
}

// The examples of the man page, on the demo files, as written there.
TEST_F(Batch, TheManPageExamplesWork)
{
    for (const char* f : {"DEMO.PRO", "DEMO.DTA", "DEMO2.DTA"})
        fs::copy_file(fs::path(VOXTAL_SOURCE_DIR) / "combiner/demo" / f, f);
    ran a = runprog(".", {"-p", "DEMO.PRO", "DEMO.DTA", "DEMO2.DTA"});
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(get("combined.dta"), get(fs::path(VOXTAL_SOURCE_DIR) / "package/testdata/combined_demo.dta"));
    fs::create_directories("all");
    ran b = runprog(".", {"-v", "-o", "all", "--profile", "DEMO.PRO", "DEMO.DTA", "DEMO2.DTA"});
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_NE(b.out.find("all/combined.dta: 2 data files combined"), std::string::npos) << b.out;
    ran c = runprog(".", {"--check", "-p", "DEMO.PRO", "DEMO.DTA", "DEMO2.DTA"});
    EXPECT_EQ(c.status, 0) << c.err;
    std::string page = get(fs::path(VOXTAL_SOURCE_DIR) / "docs/man/vxtladd.1.in");
    for (const char* line :
         {"vxtladd \\-p DEMO.PRO DEMO.DTA DEMO2.DTA", "vxtladd \\-v \\-o all \\-\\-profile DEMO.PRO DEMO.DTA DEMO2.DTA",
          "vxtladd \\-\\-check \\-p DEMO.PRO DEMO.DTA DEMO2.DTA && echo sound"})
        EXPECT_NE(page.find(line), std::string::npos) << line;
}

// A umask that takes the owner's own read bit (0477) leaves new outputs
// their writer may not read: both faces still put them in place, with the
// bits the umask gives (0200). As nobody when root, whom no bit stops.
TEST_F(Batch, AUmaskWithoutTheOwnersReadBitStillCombines)
{
    for (const char* f : {"DEMO.PRO", "DEMO.DTA", "DEMO2.DTA"})
        fs::copy_file(fs::path(VOXTAL_SOURCE_DIR) / "combiner/demo" / f, f);
    fs::permissions(".", fs::perms::all);
    const std::string want = get(fs::path(VOXTAL_SOURCE_DIR) / "package/testdata/combined_demo.dta");
    const struct {
        const char* face;
        std::vector<std::string> args;
        std::string keys;
    } cases[] = {
        {"command line", {"-p", "DEMO.PRO", "DEMO.DTA", "DEMO2.DTA"}, ""},
        {"screens", {}, "\rDEMO\rDEMO\rDEMO2\ry  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        fs::remove("combined.pro");
        fs::remove("combined.dta");
        testkit::runsetup run;
        run.bin = vxtladdbin;
        run.args = c.args;
        run.keys = c.keys;
        run.asnobody = true;
        mode_t mask = umask(0477);
        testkit::runresult r = testkit::runprog(run);
        umask(mask);
        if (r.skipped)
            GTEST_SKIP() << "cannot run as an unprivileged user";
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(fs::status("combined.dta").permissions(), fs::perms(0200));
        EXPECT_EQ(fs::status("combined.pro").permissions(), fs::perms(0200));
        // Read back as their owner may once the bit is given.
        std::error_code ec;
        fs::permissions("combined.dta", fs::perms(0600), ec);
        EXPECT_EQ(get("combined.dta"), want);
    }
}

}  // namespace

namespace {

// Eight runs at once into one directory, each with a profile and data
// files of its own: whichever commits last, the pair is that one run's, both
// files, and no scratch is left; round after round.
TEST_F(Batch, EightRunsAtOnceLeaveAMatchedPair)
{
    constexpr int runs = 8;
    std::vector<std::string> pros, dtas;
    for (int k = 0; k < runs; ++k) {
        std::string d = "r" + std::to_string(k);
        fs::create_directory(d);
        put(d + "/P.PRO", prof(2, 1, {3, 2}) + "Run " + std::to_string(k) + "\r\n");
        put(d + "/D0.DTA", dat("3,2,0,5,1", 2000, 1000 + k, 2000));
        put(d + "/D1.DTA", dat("4,2,0,6,2", 2000, 3000, 4000 + k));
        ran solo = runprog(d, {"-p", "P.PRO", "D0.DTA", "D1.DTA"});
        ASSERT_EQ(solo.status, 0) << solo.err;
        pros.push_back(get(d + "/combined.pro"));
        dtas.push_back(get(d + "/combined.dta"));
        fs::remove(d + "/combined.pro");
        fs::remove(d + "/combined.dta");
    }
    fs::create_directory("out");
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        std::vector<pid_t> pids;
        for (int k = 0; k < runs; ++k) {
            std::string d = "r" + std::to_string(k);
            pid_t pid = fork();
            if (pid == 0) {
                int null = open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(null, 1);
                std::string outdir = "../out";
                if (chdir(d.c_str()) != 0)
                    _exit(126);
                execl(vxtladdbin.c_str(), vxtladdbin.c_str(), "-o", outdir.c_str(), "-p", "P.PRO", "D0.DTA", "D1.DTA",
                      static_cast<char*>(nullptr));
                _exit(127);
            }
            pids.push_back(pid);
        }
        for (pid_t pid : pids) {
            int st = 0;
            waitpid(pid, &st, 0);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
        }
        std::string pro = get("out/combined.pro"), dta = get("out/combined.dta");
        auto which = std::find(pros.begin(), pros.end(), pro);
        ASSERT_NE(which, pros.end()) << "combined.pro is no run's";
        EXPECT_TRUE(dta == dtas[static_cast<std::size_t>(which - pros.begin())])
            << "combined.dta is not the run's of combined.pro";
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator("out"))
            left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"combined.dta", "combined.pro"}));
    }
}

// A count as the lines of the command line write it: 12,345.
std::string withcommas(int n)
{
    std::string digits = std::to_string(n), s;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0)
            s += ',';
        s += digits[k];
    }
    return s;
}

// A Ctrl-Z ends a file wherever a read of it meets one: also in a buffer
// refilled far into the file (past the screens' 128 KiB and the 64 KiB of
// each of the batch's two files), with text after it that reaches past the
// next refill. What follows is never read, on the screens, by the batch or by --check.
TEST_F(Batch, ACtrlZFoundByARefillEndsTheFile)
{
    const std::string ctrlz = "\x1a";
    const std::string junk = rep("garbage, 9,9\r\n", static_cast<int>(3 * tbufsize / 14));
    // Offsets of the Ctrl-Z: in a later buffer of the batch's, where a
    // refill of the screens' begins, inside their second buffer, in their
    // third.
    const std::size_t offsets[] = {batchbuf(2) + 777, tbufsize, tbufsize + 4321, 2 * tbufsize + 3};

    // The profile's tail, copied into combined.pro up to the Ctrl-Z.
    const std::string pro = prof(2, 1, {3, 2});
    for (std::size_t at : offsets) {
        SCOPED_TRACE("a profile with a Ctrl-Z at " + std::to_string(at));
        SetUp();
        std::string kept = pro + std::string(at - pro.size(), 'x');
        put("P.PRO", kept + ctrlz + junk);
        put("A.DTA", dat("3,2,0,5,1", 10));
        put("B.DTA", dat("4,2,0,6,2", 10));
        put("keys", "\rP\rA\rB\ry ");
        ran r = runprog(".", {}, "keys");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(get("combined.pro") == kept)
            << "the screens' duplicate holds " << get("combined.pro").size() << " bytes, not " << kept.size();
        fs::remove("combined.pro");
        fs::remove("combined.dta");
        r = runprog(".", {"-p", "P.PRO", "A.DTA", "B.DTA"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(get("combined.pro") == kept)
            << "the batch's duplicate holds " << get("combined.pro").size() << " bytes, not " << kept.size();
    }

    // A data file whose body ends at the Ctrl-Z, before the lines the
    // profile needs, with plain lines enough after it: it is short.
    const std::string hdr = "1,1,0,0,0\r\n";
    const int need = 3 * 20000 + 1;  // one question of one choice, block base 20000
    const std::string bigpro = prof(1, 20000, {1});
    for (std::size_t at : offsets) {
        int lines = static_cast<int>((at - hdr.size()) / 5);
        SCOPED_TRACE("a data file with a Ctrl-Z after line " + std::to_string(lines));
        SetUp();
        put("P.PRO", bigpro);
        put("A.DTA", hdr + rep("1,1\r\n", need));
        put("B.DTA", hdr + rep("1,1\r\n", lines) + ctrlz + rep("2,2\r\n", need));
        put("keys", "\rP\rA\rB\ry ");
        ran r = runprog(".", {}, "keys");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "vxtladd: Defective data file: " + fs::canonical(".").string() +
                             "/B.DTA: it ends before the last body line the profile needs\n");
        EXPECT_FALSE(exists("combined.dta"));
        EXPECT_EQ(get("temps.dta"), "2,1,0,0,0\r\n" + rep("2,2\r\n", lines)) << "the lines before the Ctrl-Z";
        std::string shortline =
            "vxtladd: B.DTA: ends after " + withcommas(lines) + " of " + withcommas(need) + " body lines\n";
        r = runprog(".", {"-p", "P.PRO", "A.DTA", "B.DTA"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, shortline);
        EXPECT_FALSE(exists("combined.dta"));
        r = runprog(".", {"--check", "-p", "P.PRO", "A.DTA", "B.DTA"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, shortline);
    }
}

}  // namespace

namespace {

// What -v reports goes out before the commit: to a full device, the run
// fails with the old pair kept.
TEST_F(Batch, VerboseToAFullDeviceKeepsTheOldPair)
{
    put("P.PRO", prof(2, 1, {3, 2}));
    put("D0.DTA", dat("3,2,0,5,1", 10));
    put("D1.DTA", dat("4,2,0,6,2", 10));
    put("combined.pro", "old pro\r\n");
    put("combined.dta", "old dta\r\n");
    auto before = faultkit::snapshot();
    pid_t pid = fork();
    if (pid == 0) {
        int full = open("/dev/full", O_WRONLY);
        int null = open("/dev/null", O_RDWR);
        if (full < 0 || null < 0)
            _exit(126);
        dup2(null, 0);
        dup2(full, 1);
        dup2(null, 2);
        execl(vxtladdbin.c_str(), vxtladdbin.c_str(), "-v", "-p", "P.PRO", "D0.DTA", "D1.DTA",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
    EXPECT_EQ(faultkit::snapshot(), before);
}

}  // namespace
