// Figures for the combiner, not a test: peak memory of a combine with a
// small and a huge profile and with large data files, and the time of a
// combine of two data files of 2,980,099 body lines (99 questions of 300
// choices, demog 100) against the shell tools a user would reach for:
// paste gluing the lines, cat of the three files, awk doing the sums. The
// commands take turns, round after round, and each figure is the median.
// The large files are made once under DIR and kept there for later runs,
// in a directory named by what they hold. The peaks are vxtladd's own, each
// run started through peakrss; where valgrind is installed, the
// instructions per body line of the large case too (callgrind's count, less
// that of a run without body lines).
// Usage: combbench [DIR [vxtladd]]   (DIR: default the build directory)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string keys = "\rT.PRO\rA.DTA\rB.DTA\ry ";

// The large case.
constexpr int questions = 99, choices = 300, demog = 100;
constexpr long bodylines = (questions * choices + 1L + questions) * demog + questions;
constexpr long oneblocklines = (questions * choices + 1L + questions) + questions;  // demog 1
// The times of one run vary much on a shared machine, so there are many
// rounds; awk, slower than the rest together, takes part in the first few.
constexpr int rounds = 15, awkrounds = 5;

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

// Waits for pid; its peak resident size in kilobytes.
long reap(pid_t pid)
{
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child %d failed\n", pid);
        std::exit(1);
    }
    return ru.ru_maxrss;
}

int openw(const std::string& name) { return open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

double since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct result {
    double secs;
    long maxrss;
};

// How a combine is started: straight, for its time; through peakrss, for
// its own peak; under callgrind, for the instructions it runs.
enum class start { timed, peak, counted };

std::string peakrss = PEAKRSS_PATH;

// Callgrind's count of the run whose profile it wrote to name.
long long countof(const std::string& name)
{
    std::ifstream in(name);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("summary:", 0) == 0)
            return std::atoll(line.c_str() + 8);
    return -1;
}

// One combine in the current directory, keys piped in, screen discarded
// (or, with batch, from the command line). The outputs of an earlier run go
// first, so that every run writes new files, as the shell tools below do.
// Started to count, maxrss holds the instructions.
result combine(const std::string& vxtladd, start how = start::peak, bool batch = false)
{
    for (const char* old : {"voxtal.def", "combined.dta", "combined.pro"})
        fs::remove(old);
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        std::exit(1);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<std::string> args = {vxtladd};
    if (batch)
        args = {vxtladd, "-p", "T.PRO", "A.DTA", "B.DTA"};
    if (how == start::peak)
        args = {peakrss, "peak.out", vxtladd};
    if (how == start::counted)
        args.insert(args.begin(), {"valgrind", "-q", "--tool=callgrind", "--callgrind-out-file=count.out"});
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = spawn(args, p[0], null);
    close(p[0]);
    if (write(p[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        std::exit(1);
    close(p[1]);
    reap(pid);
    double secs = since(t0);
    close(null);
    if (!fs::exists("combined.dta")) {
        std::fprintf(stderr, "no combined.dta\n");
        std::exit(1);
    }
    long figure = 0;
    if (how == start::peak) {
        std::ifstream("peak.out") >> figure;
        fs::remove("peak.out");
    }
    if (how == start::counted) {
        figure = static_cast<long>(countof("count.out"));
        fs::remove("count.out");
    }
    return {secs, figure};
}

bool havevalgrind() { return std::system("valgrind --version >/dev/null 2>&1") == 0; }

// One shell command, its output into a new file.
double tool(const std::vector<std::string>& args, const std::string& out)
{
    fs::remove(out);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int fd = openw(out);
    auto t0 = std::chrono::steady_clock::now();
    reap(spawn(args, null, fd));
    double secs = since(t0);
    close(fd);
    close(null);
    return secs;
}

const std::vector<std::string> paste = {"paste", "-d,", "A.DTA", "B.DTA"};
const std::vector<std::string> cat = {"cat", "T.PRO", "A.DTA", "B.DTA"};
// The header as the combine writes it, then each line's two sums; the
// second file is read line by line beside the first.
const std::vector<std::string> awk = {
    "awk", "-F,",
    "{ getline l < \"B.DTA\"; split(l, b, \",\") }"
    " NR == 1 { print $1 + b[1] \",99,\" $3 + b[3] \",\" $4 + b[4] \",\" $5 + b[5]; next }"
    " { print $1 + b[1] \",\" $2 + b[2] }",
    "A.DTA"};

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

std::string largeprofile(int dem)
{
    std::string s = std::to_string(questions) + "," + std::to_string(dem) + ",Benchmark survey\r\n";
    for (int j = 1; j <= questions; ++j) {
        s += "Question " + std::to_string(j) + "," + std::to_string(choices) + "\r\nhelp\r\nhelp\r\nhelp\r\n";
        for (int k = 1; k <= choices; ++k)
            s += "Choice " + std::to_string(k) + "\r\n";
    }
    return s;
}

// Body line i: numbers below mod1 and mod2 (by default of up to four and
// three digits), so that no sum of two (or, below 3,000 and 300, of ten)
// leaves 16 bits.
void largedata(const std::string& name, const std::string& header, unsigned base, unsigned mod1 = 10000,
               unsigned mod2 = 1000)
{
    std::ofstream out(name, std::ios::binary);
    out << header << "\r\n";
    std::vector<char> buf;
    buf.reserve(1 << 20);
    for (long i = 0; i < bodylines; ++i) {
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
    writefile((part / "T.PRO").string(), largeprofile(demog));
    writefile((part / "T0.PRO").string(), largeprofile(0));
    writefile((part / "T1.PRO").string(), largeprofile(1));
    largedata((part / "A.DTA").string(), "10,99,0,7,3", 1);
    largedata((part / "B.DTA").string(), "12,99,0,8,4", 5);
    largedata((part / "S.DTA").string(), "1,99,0,1,1", 3, 3000, 300);
    std::error_code ec;
    fs::rename(part, dir, ec);
    if (ec)  // made by another run meanwhile
        fs::remove_all(part);
    return dir;
}

// A run directory: the large files linked in, the profile given.
void linkin(const fs::path& from, const std::string& profile)
{
    for (const char* n : {"A.DTA", "B.DTA"}) {
        std::error_code ec;
        fs::create_hard_link(from / n, n, ec);
        if (ec)
            fs::copy_file(from / n, n);
    }
    fs::copy_file(from / profile, "T.PRO");
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    fs::path base = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::path(BENCH_DIR));
    std::string vxtladd = fs::absolute(argc > 2 ? argv[2] : VXTLADD_PATH).string();
    fs::path data = largefiles(base);
    std::string tmpl = (base / "combbenchXXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        return 1;
    fs::path scratch = tmpl;
    fs::create_directories(scratch / "mem");
    fs::create_directories(scratch / "large");
    fs::create_directories(scratch / "nobody");
    fs::create_directories(scratch / "batch");
    fs::create_directories(scratch / "oneblock");

    // Peak memory: profile q 2, demog 1: bypass 8, max 10 body lines.
    fs::current_path(scratch / "mem");
    smalldata(10);
    long rss[2];
    std::size_t sizes[2] = {1u << 20, 200u << 20};
    for (int i = 0; i < 2; ++i) {
        bigprofile(sizes[i]);
        result r = combine(vxtladd);
        rss[i] = r.maxrss;
        std::printf("profile %4zu MB: peak resident %6ld kB, %.2f s\n", sizes[i] >> 20, r.maxrss, r.secs);
        fs::remove("T.PRO");
        fs::remove("combined.pro");
    }
    std::printf("peak memory, 200 MB profile / 1 MB profile: %.3f (goal: within 5%%)\n",
                static_cast<double>(rss[1]) / static_cast<double>(rss[0]));

    // Peak memory with the data: the large case against the same profile
    // with demog 1, a hundredth of the lines, yet more than fills every
    // buffer.
    fs::current_path(scratch / "oneblock");
    linkin(data, "T1.PRO");
    // Medians, as the peak of one run varies by some pages.
    std::vector<double> oneblockrss;
    for (int r = 0; r < rounds; ++r)
        oneblockrss.push_back(static_cast<double>(combine(vxtladd).maxrss));
    std::printf("peak resident with %ld body lines: %.0f kB\n", oneblocklines, median(oneblockrss));

    // The large case, and the same with no body lines (demog 0 leaves the
    // 99 lines after the last block): start, screens, the profile walk and
    // duplicate, fsync and rename, which the tools do not do.
    fs::current_path(scratch / "nobody");
    linkin(data, "T0.PRO");
    fs::current_path(scratch / "large");
    linkin(data, "T.PRO");
    std::printf("large case: 2 data files of %ld body lines, %.1f MB each; %d questions of %d choices, demog %d\n",
                bodylines, static_cast<double>(fs::file_size("A.DTA")) / 1e6, questions, choices, demog);

    enum { vx, pa, ca, aw, nb, ncmd };
    const char* names[ncmd] = {"vxtladd", "paste", "cat", "awk", "vxtladd without body lines"};
    std::vector<double> largerss;
    std::function<double()> cmds[ncmd] = {
        [&] { return combine(vxtladd, start::timed).secs; },
        [] { return tool(paste, "paste.out"); },
        [] { return tool(cat, "cat.out"); },
        [] { return tool(awk, "awk.out"); },
        [&] {
            fs::current_path(scratch / "nobody");
            double s = combine(vxtladd, start::timed).secs;
            fs::current_path(scratch / "large");
            return s;
        },
    };
    // Warm the page cache, then take turns, starting one further each round,
    // each from a page cache that holds no data still to be written.
    for (int c = vx; c < ncmd; ++c)
        cmds[c]();
    std::vector<double> secs[ncmd], ratio[ncmd];
    for (int r = 0; r < rounds; ++r) {
        double t[ncmd];
        for (int i = 0; i < ncmd; ++i) {
            int c = (r + i) % ncmd;
            if (c == aw && r >= awkrounds)
                continue;
            // Every command starts with nothing of the one before still
            // being written out, which the combine's sync would wait for.
            ::sync();
            t[c] = cmds[c]();
            secs[c].push_back(t[c]);
        }
        for (int c = pa; c < ncmd; ++c)
            if (c != aw || r < awkrounds)
                ratio[c].push_back(c == nb ? (t[vx] - t[nb]) / t[ca] : t[vx] / t[c]);
    }
    for (int c = vx; c < ncmd; ++c)
        std::printf("median of %zu, %s: %.4f s\n", secs[c].size(), names[c], median(secs[c]));
    for (int r = 0; r < 5; ++r)
        largerss.push_back(static_cast<double>(combine(vxtladd).maxrss));
    std::printf("peak resident with %ld body lines: %.0f kB\n", bodylines, median(largerss));
    if (havevalgrind()) {
        long long all = combine(vxtladd, start::counted).maxrss;
        fs::current_path(scratch / "nobody");
        long long none = combine(vxtladd, start::counted).maxrss;
        fs::current_path(scratch / "large");
        if (all > 0 && none > 0)
            std::printf("instructions per body line: %.1f\n",
                        static_cast<double>(all - none) / static_cast<double>(bodylines - questions));
        // The same two files combined from the command line.
        all = combine(vxtladd, start::counted, true).maxrss;
        fs::current_path(scratch / "nobody");
        none = combine(vxtladd, start::counted, true).maxrss;
        fs::current_path(scratch / "large");
        if (all > 0 && none > 0)
            std::printf("instructions per body line, command line: %.1f\n",
                        static_cast<double>(all - none) / static_cast<double>(bodylines - questions));
    }
    std::printf("vxtladd / paste: %.2f\n", median(ratio[pa]));
    std::printf("vxtladd / cat: %.2f\n", median(ratio[ca]));
    std::printf("vxtladd / awk: %.3f\n", median(ratio[aw]));
    std::printf("vxtladd less its run without body lines / cat: %.2f\n", median(ratio[nb]));

    // Ten data files in one batch run against cat of the ten, taking turns:
    // one file of small numbers under ten names.
    fs::current_path(scratch / "batch");
    std::vector<std::string> batch = {vxtladd, "-p", "T.PRO"}, cat10 = {"cat"};
    fs::copy_file(data / "T.PRO", "T.PRO");
    for (int i = 1; i <= 10; ++i) {
        std::string n = "S" + std::to_string(i) + ".DTA";
        std::error_code ec;
        fs::create_hard_link(data / "S.DTA", n, ec);
        if (ec)
            fs::copy_file(data / "S.DTA", n);
        batch.push_back(n);
        cat10.push_back(n);
    }
    auto batchrun = [&] {
        for (const char* old : {"combined.dta", "combined.pro"})
            fs::remove(old);
        double t = tool(batch, "batch.out");
        if (!fs::exists("combined.dta")) {
            std::fprintf(stderr, "no combined.dta from the batch\n");
            std::exit(1);
        }
        return t;
    };
    batchrun();
    tool(cat10, "cat.out");
    std::vector<double> batchsecs, cat10secs, batchratio;
    for (int r = 0; r < awkrounds; ++r) {
        ::sync();
        double b = batchrun();
        ::sync();
        double c = tool(cat10, "cat.out");
        batchsecs.push_back(b);
        cat10secs.push_back(c);
        batchratio.push_back(b / c);
    }
    std::printf("median of %zu, batch of 10: %.4f s\n", batchsecs.size(), median(batchsecs));
    std::printf("median of %zu, cat of the 10: %.4f s\n", cat10secs.size(), median(cat10secs));
    std::printf("batch of 10 / cat of the 10: %.2f\n", median(batchratio));

    fs::current_path(base);
    fs::remove_all(scratch);
    return 0;
}
