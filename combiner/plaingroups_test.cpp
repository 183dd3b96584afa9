// The command line's combine of many data files with the threads that read
// and add up groups of its inputs, against the same combine read by the
// engine alone: every case gives the same outputs, the same failure lines
// and the same status, whatever the number of threads and the length of
// their chunks, and wherever a line that stops their run falls.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>

#include "combiner/batch.h"
#include "combiner/plaingroups.h"
#include "combiner/tests/combtest.h"

namespace {

namespace fs = std::filesystem;

struct outcome {
    int status = -1;
    std::string err, pro, dta;
    int64_t taken = 0;  // lines the threads gave
};

bool operator==(const outcome& a, const outcome& b)
{
    return a.status == b.status && a.err == b.err && a.pro == b.pro && a.dta == b.dta;
}

std::string shown(const outcome& o)
{
    return "status " + std::to_string(o.status) + ", " + o.err + ", " + std::to_string(o.dta.size()) + " bytes of data";
}

// The batch combine of the n files D0.DTA.. in the current directory, run
// in a child with the threads given (0 none) and chunks of chunk lines, and
// with its files cut at fsize bytes when not -1, into out/ over an old
// pair.
outcome combine(std::size_t n, int threads, int64_t chunk, long fsize = -1)
{
    fs::create_directories("out");
    testkit::writefile("out/combined.pro", "old pro\r\n");
    testkit::writefile("out/combined.dta", "old dta\r\n");
    pid_t pid = fork();
    if (pid == 0) {
        int fd = ::open("err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || dup2(fd, 2) < 0)
            _exit(99);
        setplaingroups(threads, chunk);
        if (fsize >= 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit lim {
                static_cast<rlim_t>(fsize), static_cast<rlim_t>(fsize)
            };
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        std::vector<std::string> names;
        for (std::size_t k = 0; k < n; ++k)
            names.push_back("D" + std::to_string(k) + ".DTA");
        std::vector<const char*> args;
        for (const auto& s : names)
            args.push_back(s.c_str());
        batchrun r;
        r.outdir = "out";
        r.profile = "P.PRO";
        r.data = args;
        int status = batchcombine(r);
        // How many lines the threads gave, for the parent to see.
        std::string taken = std::to_string(pgtaken());
        int t = ::open("taken", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (t < 0 || write(t, taken.data(), taken.size()) != static_cast<ssize_t>(taken.size()))
            _exit(98);
        close(t);
        _exit(status);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    outcome o;
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    o.err = testkit::readfile("err");
    o.pro = testkit::readfile("out/combined.pro");
    o.dta = testkit::readfile("out/combined.dta");
    o.taken = std::stoll(testkit::readfile("taken"));
    return o;
}

// A line of two numbers.
std::string line(int a, int b) { return std::to_string(a) + "," + std::to_string(b) + "\r\n"; }

// What a case does to its files, each by a draw of its own generator.
enum class spoil {
    none,       // plain lines only
    notplain,   // lines the full rule reads the same as plain ones
    sumover,    // one line whose sums pass 16 bits
    nocomma,    // a defective line
    shortfile,  // a file that ends early
    ctrlz,      // a Ctrl-Z inside a file, which ends it
    noend,      // each file's last line without its line end
    wide,       // a line longer than the buffers
};

struct gcase {
    const char* name;
    std::size_t files;
    int lines;
    spoil what;
    unsigned draws;  // where the generator of its numbers and places starts
};

// The profile whose data files hold exactly lines body lines (one question
// of lines - 3 choices), and the case's data files, written.
void writecase(const gcase& c)
{
    testkit::writefile("P.PRO", profile(1, 1, {c.lines - 3}));
    std::mt19937 draw(c.draws);
    // Plain numbers whose sums over every file fit.
    const int most = std::min(9999, 32767 / static_cast<int>(c.files));
    std::uniform_int_distribution<int> value(0, most);
    std::uniform_int_distribution<std::size_t> at(0, static_cast<std::size_t>(c.lines) - 1), file(0, c.files - 1);
    const std::vector<std::string> loose = {" 5,6\r\n", "5 ,6\r\n",  "+5,6\r\n",   "12345,1\r\n", "3,4\r\r\n",
                                            "7,8\n",    "-7,-8\r\n", "0009,1\r\n", "7\t,8\r\n",   "1,2,3\r\n"};
    std::uniform_int_distribution<std::size_t> pick(0, loose.size() - 1);
    std::vector<std::vector<std::string>> body(c.files);
    for (auto& b : body)
        for (int i = 0; i < c.lines; ++i)
            b.push_back(line(value(draw), value(draw)));
    // A line of some file, drawn.
    auto anyline = [&]() -> std::string& {
        std::vector<std::string>& b = body[file(draw)];
        return b[at(draw)];
    };
    switch (c.what) {
        case spoil::none:
        case spoil::noend:
            break;
        case spoil::notplain:
            for (int i = 0; i < c.lines / 20; ++i)
                anyline() = loose[pick(draw)];
            break;
        case spoil::sumover: {
            // A line whose sums are 32767 exactly, then one past it (four
            // files or more).
            std::size_t l1 = at(draw), l2 = at(draw);
            if (l1 > l2)
                std::swap(l1, l2);
            for (std::size_t k = 0, left = 32767; k < c.files; ++k) {
                int v = static_cast<int>(std::min<std::size_t>(left, 9999));
                body[k][l1] = line(v, v);
                left -= static_cast<std::size_t>(v);
                body[k][l2] = line(9999, 1);
            }
            break;
        }
        case spoil::nocomma:
            anyline() = "77\r\n";
            break;
        case spoil::shortfile:
            body[file(draw)].resize(at(draw));
            break;
        case spoil::ctrlz:
            anyline() =
                "\x1a"
                "5,5\r\n";  // a Ctrl-Z, then the line it hides
            break;
        case spoil::wide:
            anyline() = std::string(batchbuf(c.files) + 100, ' ') + "5,5\r\n";
            break;
    }
    for (std::size_t k = 0; k < c.files; ++k) {
        std::string s = "1,1,0,1,1\r\n";
        for (const std::string& l : body[k])
            s += l;
        if (c.what == spoil::noend)
            s.resize(s.size() - 2);
        testkit::writefile("D" + std::to_string(k) + ".DTA", s);
    }
}

class Plaingroups : public Comb {};

TEST_F(Plaingroups, EveryCaseAsTheEngineAlone)
{
    const std::vector<gcase> cases = {
        {"plain lines only", 5, 3000, spoil::none, 1},
        {"many files, several a thread", 40, 700, spoil::none, 2},
        {"lines the full rule takes", 4, 3000, spoil::notplain, 3},
        {"the same among many files", 23, 900, spoil::notplain, 4},
        {"a sum past 16 bits", 6, 2500, spoil::sumover, 5},
        {"a sum past 16 bits among many files", 17, 2500, spoil::sumover, 6},
        {"a line without a comma", 5, 2500, spoil::nocomma, 7},
        {"a file short", 4, 2500, spoil::shortfile, 8},
        {"a file short, elsewhere", 7, 2500, spoil::shortfile, 9},
        {"a Ctrl-Z inside a file", 4, 2500, spoil::ctrlz, 10},
        {"the last lines without their end", 3, 2000, spoil::noend, 11},
        {"a line longer than the buffers", 4, 2000, spoil::wide, 12},
    };
    // Threads and chunk lengths: one thread for all, a chunk of one line;
    // chunks that end anywhere; as the machine and the buffers give them.
    const std::vector<std::pair<int, int64_t>> settings = {{1, 1}, {2, 3}, {3, 7}, {5, 64}, {-1, 0}};
    for (const gcase& c : cases) {
        SCOPED_TRACE(c.name);
        writecase(c);
        outcome alone = combine(c.files, 0, 0);
        EXPECT_EQ(alone.taken, 0);
        for (auto [threads, chunk] : settings) {
            SCOPED_TRACE(std::to_string(threads) + " threads, chunks of " + std::to_string(chunk));
            outcome o = combine(c.files, threads, chunk);
            EXPECT_TRUE(o == alone) << shown(o) << "\nalone: " << shown(alone);
            // Threads that gave nothing would show nothing.
            if (threads > 0 && c.what != spoil::wide) {
                EXPECT_GT(o.taken, 0);
            }
        }
        if (c.what == spoil::none) {
            EXPECT_EQ(alone.status, 0) << alone.err;
        } else if (c.what == spoil::sumover || c.what == spoil::nocomma || c.what == spoil::shortfile) {
            EXPECT_EQ(alone.status, 1);
        }
        testkit::removetree("out");
    }
}

// A write that fails amid the threads' run: the lines go on to be read, for
// the failure of the lowest step, and the write is said first, as when
// the engine reads alone.
TEST_F(Plaingroups, AWriteThatFailsAmidTheRun)
{
    const std::string write =
        "vxtladd: " + (fs::current_path() / "out/combined.dta").string() + ": cannot write: File too large\n";
    for (bool defective : {false, true}) {
        // 40,001 body lines, more than the output's first buffer holds, of
        // a short profile.
        writecase({"", 4, 40001, spoil::none, 13});
        testkit::writefile("P.PRO", profile(1, 500, {78}));
        if (defective) {
            std::string d = testkit::readfile("D1.DTA");
            d.insert(d.size() - 100 * line(1, 1).size(), "77\r\n");
            testkit::writefile("D1.DTA", d);
        }
        const long cut = 20000;
        outcome alone = combine(4, 0, 0, cut);
        EXPECT_EQ(alone.status, 1);
        EXPECT_EQ(alone.err.substr(0, write.size()), write);
        EXPECT_EQ(alone.err.size() > write.size(), defective) << alone.err;
        for (auto [threads, chunk] : std::vector<std::pair<int, int64_t>>{{1, 5}, {2, 100}, {4, 0}}) {
            outcome o = combine(4, threads, chunk, cut);
            EXPECT_TRUE(o == alone) << shown(o) << "\nalone: " << shown(alone);
        }
        testkit::removetree("out");
    }
}

}  // namespace
