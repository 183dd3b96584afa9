// Figures for the combiner, not a test: peak memory of a combine with a
// small and a huge profile, and the time of a combine of two 32,000-line
// data files against paste | awk doing the same sums and against cat of the
// same bytes. Usage: combbench [vxtladd]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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

struct result {
    double secs;
    long maxrss;
};

// One combine in the current directory, keys piped in, screen discarded.
result combine(const std::string& vxtladd)
{
    fs::remove("voxtal.def");
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        std::exit(1);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = spawn({vxtladd}, p[0], null);
    close(p[0]);
    if (write(p[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        std::exit(1);
    close(p[1]);
    long rss = reap(pid);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    close(null);
    if (!fs::exists("combined.dta")) {
        std::fprintf(stderr, "no combined.dta\n");
        std::exit(1);
    }
    return {secs, rss};
}

double pasteawk()
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        std::exit(1);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = openw("awk.out");
    auto t0 = std::chrono::steady_clock::now();
    pid_t a = spawn({"paste", "-d,", "A.DTA", "B.DTA"}, null, p[1]);
    close(p[1]);
    pid_t b = spawn({"awk", "-F,", "NR==1{print $1+$6\",0,\"$3+$8\",\"$4+$9\",\"$5+$10; next} {print $1+$3\",\"$2+$4}"},
                    p[0], out);
    close(p[0]);
    reap(a);
    reap(b);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    close(out);
    close(null);
    return secs;
}

double cat()
{
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = openw("cat.out");
    auto t0 = std::chrono::steady_clock::now();
    reap(spawn({"cat", "A.DTA", "B.DTA"}, null, out));
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    close(out);
    close(null);
    return secs;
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

void datafiles(int lines)
{
    for (const char* name : {"A.DTA", "B.DTA"}) {
        std::string s = "10,0,0,7,3\r\n";
        for (int i = 0; i < lines; ++i)
            s += std::to_string(i % 1000) + "," + std::to_string((i * 7) % 500) + "\r\n";
        writefile(name, s);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string vxtladd = argc > 1 ? argv[1] : VXTLADD_PATH;
    vxtladd = fs::absolute(vxtladd).string();
    fs::path old = fs::current_path();
    char tmpl[] = "/tmp/combbenchXXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    fs::current_path(tmpl);

    // Profile q 2, demog 1: bypass 8, max 10 body lines.
    datafiles(10);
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

    // q 0 and demog 32000: max is 32000 body lines.
    writefile("T.PRO", "0,32000,\r\n");
    datafiles(32000);
    double best[3] = {1e9, 1e9, 1e9};
    for (int i = 0; i < 7; ++i) {
        best[0] = std::min(best[0], combine(vxtladd).secs);
        best[1] = std::min(best[1], pasteawk());
        best[2] = std::min(best[2], cat());
    }
    std::printf("32,000 body lines, best of 7: vxtladd %.4f s, paste|awk %.4f s, cat %.4f s\n", best[0], best[1],
                best[2]);
    std::printf("vxtladd / paste|awk: %.2f (goal: below 1)\n", best[0] / best[1]);
    std::printf("vxtladd / cat:       %.2f (goal: at most 3)\n", best[0] / best[2]);

    // The same run with no body lines: start, screens, file lookups, the
    // duplicate, fsync and rename, which cat does not do.
    writefile("T.PRO", "0,0,\r\n");
    double fixed = 1e9;
    for (int i = 0; i < 7; ++i)
        fixed = std::min(fixed, combine(vxtladd).secs);
    std::printf("vxtladd with no body lines: %.4f s; the 32,000 lines alone / cat: %.2f\n", fixed,
                (best[0] - fixed) / best[2]);

    fs::current_path(old);
    fs::remove_all(tmpl);
    return 0;
}
