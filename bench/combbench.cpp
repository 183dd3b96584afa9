// Figures for the combiner, not a test, one a line, "name: value ...":
//
// - times, each a ratio against a peer: the combine of two data files of
//   2,980,099 body lines (99 questions of 300 choices, demog 100) on the
//   screens' path (keys piped in) and on the command line's, of ten such
//   files and of 1,000 small ones in one batch, each against the floor
//   (combfloor: the same reads and the same outputs put durably in place,
//   without the sums) and against cat of the profile and the data files,
//   with the old outputs present and with them removed first. A figure's
//   runs alternate with its peer's, pair by pair, each from a page cache
//   with nothing left to write; the figure is the median of the pairs'
//   ratios.
// - the instructions per body line on both paths, where valgrind is
//   installed: callgrind's count less that of a run without body lines.
// - peak memory, vxtladd's own (each run started through peakrss), against
//   the profile's size and the data files': 2, 100 and 1,000 inputs.
//
// The large files are made once under DIR and kept there for later runs,
// in a directory named by what they hold.
// Usage: combbench [DIR [vxtladd]]   (DIR: default the build directory)
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The large case.
constexpr int questions = 99, choices = 300, demog = 100;
constexpr long bodylines = (questions * choices + 1L + questions) * demog + questions;
constexpr long oneblocklines = (questions * choices + 1L + questions) + questions;  // demog 1
// The small files: a block of 111 lines; many of them, and more than their
// read buffer each, or many times that.
constexpr int smallq = 10, smallc = 10, smalldemog = 30, widedemog = 300;
constexpr long smalllines = (smallq * smallc + 1L + smallq) * smalldemog + smallq;
constexpr long widelines = (smallq * smallc + 1L + smallq) * widedemog + smallq;

// Pairs per time figure; the batches of many large files take longer.
constexpr int pairs = 21, longpairs = 11;

const std::string vxtladdpath = VXTLADD_PATH, combfloor = COMBFLOOR_PATH, peakrss = PEAKRSS_PATH;

// This run's directory of run directories, gone at the end however it
// ends.
fs::path scratch;
void dropscratch()
{
    std::error_code ec;
    fs::remove_all(scratch, ec);
}

// One program run: the directory it runs in, its arguments, the keys piped
// to it (else /dev/null), the file its standard output goes to (else
// /dev/null), and the files it leaves, removed first when the old outputs
// are to be absent.
struct command {
    fs::path dir;
    std::vector<std::string> args;
    std::string keys;
    std::string out;
    std::vector<std::string> outputs;
};

// Starts argv with the given descriptors as its standard input and output.
pid_t spawn(const std::vector<std::string>& args, int in, int out)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in, 0);
    posix_spawn_file_actions_adddup2(&fa, out, 1);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        std::perror(args[0].c_str());
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Whether pid ended with status 0.
bool reap(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The inode at name, 0 when there is none.
ino_t inodeof(const std::string& name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Runs c in its directory, wrapped in the arguments before its own
// (peakrss, valgrind); its time in seconds. Outputs it puts in place by a
// rename are checked to be new ones, as the screens' program ends with
// status 0 whatever happened. A failure ends the benchmark, or, when it
// may fail, is -1.
double run(const command& c, bool fresh, const std::vector<std::string>& wrap = {}, bool mayfail = false)
{
    fs::current_path(c.dir);
    if (fresh)
        for (const auto& o : c.outputs)
            fs::remove(o);
    ino_t before = c.outputs.empty() || !c.out.empty() ? 0 : inodeof(c.outputs.front());
    std::vector<std::string> args = wrap;
    args.insert(args.end(), c.args.begin(), c.args.end());
    int p[2] = {-1, -1};
    if (!c.keys.empty() && pipe2(p, O_CLOEXEC) != 0)
        std::exit(1);
    int in = c.keys.empty() ? open("/dev/null", O_RDONLY | O_CLOEXEC) : p[0];
    auto t0 = std::chrono::steady_clock::now();
    // Opened in the time: cutting an old output to nothing is the tool's
    // work.
    int out = c.out.empty() ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                            : open(c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0)
        std::exit(1);
    pid_t pid = spawn(args, in, out);
    close(in);
    if (!c.keys.empty()) {
        if (write(p[1], c.keys.data(), c.keys.size()) != static_cast<ssize_t>(c.keys.size()))
            std::exit(1);
        close(p[1]);
    }
    bool ok = reap(pid);
    if (!ok && mayfail)
        return -1;
    if (!ok) {
        std::fprintf(stderr, "%s failed\n", args.front().c_str());
        std::exit(1);
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    close(out);
    if (!c.outputs.empty() && c.out.empty()) {
        ino_t after = inodeof(c.outputs.front());
        if (after == 0 || after == before) {
            std::fprintf(stderr, "%s left no new %s\n", c.args.front().c_str(), c.outputs.front().c_str());
            std::exit(1);
        }
    }
    return secs;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A figure against its peer: n pairs of runs, in turn the one first and the
// other, each started with nothing of the run before still being written
// out (which a sync would wait for). Prints the median of the ratios.
void race(const std::string& name, const char* what, const command& a, const char* peer, const command& b, bool fresh,
          int n)
{
    // The page cache warmed, and each one's old outputs there.
    run(a, fresh);
    run(b, fresh);
    std::vector<double> ta, tb, ratio;
    for (int i = 0; i < n; ++i) {
        double x, y;
        if (i % 2 == 0) {
            ::sync();
            x = run(a, fresh);
            ::sync();
            y = run(b, fresh);
        } else {
            ::sync();
            y = run(b, fresh);
            ::sync();
            x = run(a, fresh);
        }
        ta.push_back(x);
        tb.push_back(y);
        ratio.push_back(x / y);
    }
    std::printf("%s, %s / %s: %.2f (%s %.4f s, %s %.4f s, medians of %d pairs)\n", name.c_str(), what, peer,
                median(ratio), what, median(ta), peer, median(tb), n);
    std::fflush(stdout);
}

// The figure against the floor and against cat, with the old outputs
// present and absent.
void races(const std::string& name, const command& vx, const command& floor, const command& cat, int n)
{
    for (bool fresh : {false, true}) {
        std::string full = name + (fresh ? ", old outputs absent" : ", old outputs present");
        race(full, "vxtladd", vx, "floor", floor, fresh, n);
        race(full, "vxtladd", vx, "cat", cat, fresh, n);
    }
}

// The combine's outputs, once, as the floor's bytes: expect.dta, and
// expect.def when it leaves a settings file.
void expect(const command& vx)
{
    run(vx, true);
    fs::copy_file("combined.dta", "expect.dta", fs::copy_options::overwrite_existing);
    if (fs::exists("voxtal.def"))
        fs::copy_file("voxtal.def", "expect.def", fs::copy_options::overwrite_existing);
}

// The floor of vx: the same profile and data files, and its outputs.
command floorof(const command& vx, const std::string& profile, const std::vector<std::string>& data)
{
    command f{vx.dir, {combfloor}, "", "", vx.outputs};
    if (fs::exists(vx.dir / "expect.def")) {
        f.args.push_back("-d");
        f.args.push_back("expect.def");
    }
    f.args.push_back(profile);
    f.args.push_back("expect.dta");
    f.args.insert(f.args.end(), data.begin(), data.end());
    return f;
}

command catof(const fs::path& dir, const std::string& profile, const std::vector<std::string>& data)
{
    command c{dir, {"cat", profile}, "", "cat.out", {"cat.out"}};
    c.args.insert(c.args.end(), data.begin(), data.end());
    return c;
}

// The screens' keys for the profile and two data files: the directory as
// offered, the three names, yes.
command screens(const fs::path& dir, const std::string& vxtladd, const std::string& profile)
{
    return {dir, {vxtladd}, "\r" + profile + "\rA.DTA\rB.DTA\ry ", "", {"combined.dta", "combined.pro", "voxtal.def"}};
}

command batch(const fs::path& dir, const std::string& vxtladd, const std::string& profile,
              const std::vector<std::string>& data)
{
    command c{dir, {vxtladd, "-p", profile}, "", "", {"combined.dta", "combined.pro"}};
    c.args.insert(c.args.end(), data.begin(), data.end());
    return c;
}

// vxtladd's own peak in kB, old outputs present.
double peak(const command& c)
{
    run(c, false, {peakrss, "peak.out"});
    long v = 0;
    std::ifstream("peak.out") >> v;
    fs::remove("peak.out");
    return static_cast<double>(v);
}

// The peak of a against that of b, alike but for the size of a file: n
// pairs, alternating, and the median of their ratios.
void peaks(const std::string& name, const std::string& what, const command& a, const std::string& bwhat,
           const command& b, int n)
{
    std::vector<double> pa, pb, ratio;
    for (int i = 0; i < n; ++i) {
        double x, y;
        if (i % 2 == 0) {
            x = peak(a);
            y = peak(b);
        } else {
            y = peak(b);
            x = peak(a);
        }
        pa.push_back(x);
        pb.push_back(y);
        ratio.push_back(y / x);
    }
    std::printf("peak memory, %s %s: %.0f kB\n", name.c_str(), what.c_str(), median(pa));
    std::printf("peak memory, %s %s: %.0f kB\n", name.c_str(), bwhat.c_str(), median(pb));
    std::printf("peak memory, %s %s / %s: %.3f (medians of %d pairs)\n", name.c_str(), bwhat.c_str(), what.c_str(),
                median(ratio), n);
    std::fflush(stdout);
}

bool havevalgrind() { return std::system("valgrind --version >/dev/null 2>&1") == 0; }

// Callgrind's count of one run, old outputs present; -1 when valgrind
// failed.
long long count(const command& c)
{
    if (run(c, false, {"valgrind", "-q", "--tool=callgrind", "--callgrind-out-file=count.out"}, true) < 0)
        return -1;
    std::ifstream in("count.out");
    std::string line;
    long long n = -1;
    while (std::getline(in, line))
        if (line.rfind("summary:", 0) == 0)
            n = std::atoll(line.c_str() + 8);
    fs::remove("count.out");
    return n;
}

void writefile(const std::string& name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }

// A profile of a few questions whose trailing text brings it to size bytes.
void bigprofile(std::size_t size)
{
    std::string head = "2,1,Benchmark\r\nQ1,3\r\nh\r\nh\r\nh\r\na\r\nb\r\nc\r\nQ2,2\r\nh\r\nh\r\nh\r\na\r\nb\r\n";
    std::ofstream out("T.PRO", std::ios::binary);
    out << head;
    std::string line(78, 'x');
    line += "\r\n";
    for (std::size_t n = head.size(); n < size; n += line.size())
        out << line;
}

void smalldata(int lines)
{
    for (const char* name : {"A.DTA", "B.DTA"}) {
        std::string s = "10,0,0,7,3\r\n";
        for (int i = 0; i < lines; ++i)
            s += std::to_string(i % 1000) + "," + std::to_string((i * 7) % 500) + "\r\n";
        writefile(name, s);
    }
}

std::string profile(int q, int c, int dem)
{
    std::string s = std::to_string(q) + "," + std::to_string(dem) + ",Benchmark survey\r\n";
    for (int j = 1; j <= q; ++j) {
        s += "Question " + std::to_string(j) + "," + std::to_string(c) + "\r\nhelp\r\nhelp\r\nhelp\r\n";
        for (int k = 1; k <= c; ++k)
            s += "Choice " + std::to_string(k) + "\r\n";
    }
    return s;
}

// Body line i of lines: numbers below mod1 and mod2 (by default of up to
// four and three digits), so that no sum of two (or, below 3,000 and 300,
// of ten; below 30, of a thousand) leaves 16 bits.
void data(const std::string& name, const std::string& header, long lines, unsigned base, unsigned mod1 = 10000,
          unsigned mod2 = 1000)
{
    std::ofstream out(name, std::ios::binary);
    out << header << "\r\n";
    std::vector<char> buf;
    buf.reserve(1 << 20);
    for (long i = 0; i < lines; ++i) {
        auto u = static_cast<unsigned>(i);
        std::string line = std::to_string((u * 7 + base) % mod1) + "," + std::to_string((u * 13 + base) % mod2);
        buf.insert(buf.end(), line.begin(), line.end());
        buf.push_back('\r');
        buf.push_back('\n');
        if (buf.size() > (1 << 20) - 16) {
            out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
            buf.clear();
        }
    }
    out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
}

// The large case's files in base/benchdata/<what they hold>, made once:
// built in a directory of their own and renamed when complete.
fs::path largefiles(const fs::path& base)
{
    std::string key =
        "q" + std::to_string(questions) + "-c" + std::to_string(choices) + "-d" + std::to_string(demog) + "-v3";
    fs::path dir = base / "benchdata" / key;
    if (fs::is_directory(dir))
        return dir;
    fs::create_directories(base / "benchdata");
    std::string tmpl = (base / "benchdata" / (key + ".partXXXXXX")).string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    fs::path part = tmpl;
    writefile((part / "T.PRO").string(), profile(questions, choices, demog));
    writefile((part / "T0.PRO").string(), profile(questions, choices, 0));
    writefile((part / "T1.PRO").string(), profile(questions, choices, 1));
    data((part / "A.DTA").string(), "10,99,0,7,3", bodylines, 1);
    data((part / "B.DTA").string(), "12,99,0,8,4", bodylines, 5);
    data((part / "S.DTA").string(), "1,99,0,1,1", bodylines, 3, 3000, 300);
    std::error_code ec;
    fs::rename(part, dir, ec);
    if (ec)  // made by another run meanwhile
        fs::remove_all(part);
    return dir;
}

// from linked in as as, else copied.
void linkin(const fs::path& from, const fs::path& as)
{
    std::error_code ec;
    fs::create_hard_link(from, as, ec);
    if (ec)
        fs::copy_file(from, as);
}

// A new run directory: the large data files linked in, the profile given
// as T.PRO.
fs::path largedir(const fs::path& dir, const fs::path& from, const std::string& pro)
{
    fs::create_directories(dir);
    linkin(from / "A.DTA", dir / "A.DTA");
    linkin(from / "B.DTA", dir / "B.DTA");
    fs::copy_file(from / pro, dir / "T.PRO");
    return dir;
}

// n copies in dir of the file from: D0001.DTA... Copies, not links, as a
// batch combines a data file only once.
std::vector<std::string> many(const fs::path& dir, const fs::path& from, int n)
{
    fs::create_directories(dir);
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "D%04d.DTA", i);
        fs::copy_file(from, dir / name);
        names.push_back(name);
    }
    return names;
}

std::string thousands(long n)
{
    std::string s = std::to_string(n);
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3)
        s.insert(static_cast<std::size_t>(i), ",");
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    fs::path base = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::path(BENCH_DIR));
    std::string vxtladd = fs::absolute(argc > 2 ? argv[2] : vxtladdpath).string();
    fs::path large = largefiles(base);
    std::string tmpl = (base / "combbenchXXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        return 1;
    scratch = tmpl;
    std::atexit(dropscratch);
    const std::vector<std::string> two = {"A.DTA", "B.DTA"};
    const std::string big = thousands(bodylines) + " body lines";

    // Peak memory against the profile's size: q 2, demog 1, bypass 8, max
    // 10 body lines.
    fs::path mem[2] = {scratch / "mem1", scratch / "mem200"};
    for (int i : {0, 1}) {
        fs::create_directories(mem[i]);
        fs::current_path(mem[i]);
        smalldata(10);
        bigprofile((i == 0 ? 1u : 200u) << 20);
    }
    peaks("screens' path,", "profile of 1 MB", screens(mem[0], vxtladd, "T.PRO"), "profile of 200 MB",
          screens(mem[1], vxtladd, "T.PRO"), 5);

    // The large case, on the screens' path and the command line's; its peak
    // against that with demog 1, a hundredth of the lines that yet fill
    // every buffer many times.
    fs::path oneblock = largedir(scratch / "oneblock", large, "T1.PRO");
    fs::path scrdir = largedir(scratch / "screens", large, "T.PRO");
    fs::path batdir = largedir(scratch / "batch", large, "T.PRO");
    command scr = screens(scrdir, vxtladd, "T.PRO"), bat = batch(batdir, vxtladd, "T.PRO", two);
    std::string one = "of " + thousands(oneblocklines) + " body lines", all = "of " + big;
    peaks("screens' path, 2 inputs", one, screens(oneblock, vxtladd, "T.PRO"), all, scr, 5);
    peaks("batch, 2 inputs", one, batch(oneblock, vxtladd, "T.PRO", two), all, bat, 5);
    expect(scr);
    races("2 files of " + big + ", screens' path", scr, floorof(scr, "T.PRO", two), catof(scrdir, "T.PRO", two), pairs);
    expect(bat);
    races("2 files of " + big + ", batch", bat, floorof(bat, "T.PRO", two), catof(batdir, "T.PRO", two), pairs);

    // The instructions per body line: less those of a run without them
    // (demog 0 leaves the 99 lines after the last block).
    if (havevalgrind()) {
        // Counted without its debugging information, whose newer forms
        // (clang's) an older valgrind cannot read: the same instructions.
        std::string bare = (scratch / "vxtladd").string();
        fs::copy_file(vxtladd, bare);
        if (std::system(("strip --strip-debug '" + bare + "' 2>/dev/null").c_str()) != 0)
            fs::copy_file(vxtladd, bare, fs::copy_options::overwrite_existing);
        fs::path nobody = largedir(scratch / "nobody", large, "T0.PRO");
        command scr0 = screens(nobody, bare, "T.PRO"), bat0 = batch(nobody, bare, "T.PRO", two);
        command scr1 = scr, bat1 = bat;
        scr1.args[0] = bat1.args[0] = bare;
        run(scr0, true);
        long long s0 = count(scr0), b0 = count(bat0), s = count(scr1), b = count(bat1);
        auto d = static_cast<double>(bodylines - questions);
        if (s0 > 0 && s > 0)
            std::printf("instructions per body line, screens' path: %.1f\n", static_cast<double>(s - s0) / d);
        else
            std::printf("instructions per body line, screens' path: not measured (valgrind failed)\n");
        if (b0 > 0 && b > 0)
            std::printf("instructions per body line, batch: %.1f\n", static_cast<double>(b - b0) / d);
        else
            std::printf("instructions per body line, batch: not measured (valgrind failed)\n");
    } else {
        std::printf("instructions per body line, screens' path: not measured (valgrind is not installed)\n");
        std::printf("instructions per body line, batch: not measured (valgrind is not installed)\n");
    }

    // Ten large files in one batch: ten copies of one file of small
    // numbers.
    fs::path tendir = scratch / "ten";
    std::vector<std::string> ten = many(tendir, large / "S.DTA", 10);
    fs::copy_file(large / "T.PRO", tendir / "T.PRO");
    command bat10 = batch(tendir, vxtladd, "T.PRO", ten);
    expect(bat10);
    races("10 files of " + big + " in one batch", bat10, floorof(bat10, "T.PRO", ten), catof(tendir, "T.PRO", ten),
          longpairs);

    // Many small files in one batch; their peak memory against that of as
    // many files ten times as long.
    fs::path smalldir = scratch / "small", widedir = scratch / "wide";
    data((scratch / "small.dta").string(), "1,10,0,1,1", smalllines, 3, 30, 30);
    data((scratch / "wide.dta").string(), "1,10,0,1,1", widelines, 3, 30, 30);
    std::vector<std::string> thousand = many(smalldir, scratch / "small.dta", 1000);
    many(widedir, scratch / "wide.dta", 1000);
    writefile((smalldir / "P.PRO").string(), profile(smallq, smallc, smalldemog));
    writefile((widedir / "P.PRO").string(), profile(smallq, smallc, widedemog));
    command bat1000 = batch(smalldir, vxtladd, "P.PRO", thousand);
    expect(bat1000);
    races("1,000 files of " + thousands(smalllines) + " body lines in one batch", bat1000,
          floorof(bat1000, "P.PRO", thousand), catof(smalldir, "P.PRO", thousand), pairs);
    for (int n : {100, 1000}) {
        std::vector<std::string> some(thousand.begin(), thousand.begin() + n);
        peaks("batch, " + thousands(n) + " inputs", "of " + thousands(smalllines) + " body lines",
              batch(smalldir, vxtladd, "P.PRO", some), "of " + thousands(widelines) + " body lines",
              batch(widedir, vxtladd, "P.PRO", some), n < 1000 ? 5 : 3);
    }

    fs::current_path(base);
    return 0;
}
