// Copies a 100 MB file with the installer's copy (cpyfile) and with cp
// --preserve=timestamps followed by sync of the copy, within one file
// system and from another (tmpfs), over an old copy and with none, and
// prints the ratios, each the median of alternating pairs.
// Usage: cpyfile_bench [directory]   (default: the current directory)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/files/drives.h"
#include "dos/files/fileseams.h"
#include "dos/terminal/terminalseams.h"
#include "installer/cpyfile.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t filesize = 100u * 1024 * 1024;
constexpr int pairs = 11;

double seconds(const std::chrono::steady_clock::time_point& since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs argv to its end: whether it ended with status 0.
bool runprog(const std::vector<const char*>& argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int st = 0;
    return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// Writes the 100 MB source file.
void makesource(const fs::path& file)
{
    std::vector<char> block(1 << 20);
    unsigned x = 12345;
    std::ofstream out(file, std::ios::binary);
    for (std::size_t done = 0; done < filesize; done += block.size()) {
        for (char& c : block)
            c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The installer's copy from src/BIG.DAT to out/BIG.DAT against cp
// --preserve=timestamps and sync of the copy, pairs alternating, with the
// old copy left in place or removed first; drive C is out's parent. Prints
// the median of the pairs' ratios. False when cp or sync failed.
bool race(const char* where, const fs::path& src, const fs::path& out)
{
    setenv("VOXTAL_DRIVE_C", out.parent_path().c_str(), 1);
    drvreset();
    if (chdir(src.c_str()) != 0)
        return false;
    std::string dest = "C:\\" + out.filename().string() + "\\BIG.DAT";
    std::string from = (src / "BIG.DAT").string(), to = (out / "BIG.DAT").string();
    for (bool fresh : {false, true}) {
        // Neither copy waits on the writing out of the one before.
        auto ready = [&] {
            if (fresh)
                fs::remove(to);
            sync();
        };
        auto cpy = [&] {
            ready();
            auto t = std::chrono::steady_clock::now();
            cpyfile("BIG.DAT", dest);
            return seconds(t);
        };
        bool ok = true;
        auto cp = [&] {
            ready();
            auto t = std::chrono::steady_clock::now();
            ok = ok && runprog({"cp", "--preserve=timestamps", from.c_str(), to.c_str(), nullptr}) &&
                 runprog({"sync", to.c_str(), nullptr});
            return seconds(t);
        };
        // The page cache warmed, and the old copy there.
        cpy();
        cp();
        std::vector<double> a, b, ratio;
        for (int i = 0; i < pairs; ++i) {
            double x, y;
            if (i % 2 == 0) {
                x = cpy();
                y = cp();
            } else {
                y = cp();
                x = cpy();
            }
            a.push_back(x);
            b.push_back(y);
            ratio.push_back(x / y);
        }
        if (!ok)
            return false;
        std::printf(
            "copy of 100 MB, %s, old copy %s, cpyfile / cp and sync: %.2f "
            "(cpyfile %.3f s, cp --preserve=timestamps and sync %.3f s, medians of %d pairs)\n",
            where, fresh ? "absent" : "present", median(ratio), median(a), median(b), pairs);
        std::fflush(stdout);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    fs::path base = argc > 1 ? fs::path(argv[1]) : fs::current_path();
    std::string tmpl = (fs::absolute(base) / "voxbench.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path dir = tmpl;
    fs::create_directories(dir / "SRC");
    fs::create_directories(dir / "OUT");
    makesource(dir / "SRC" / "BIG.DAT");
    // The console stays in memory: cpyfile only writes to it on failure.
    memconsole();

    bool ok = race("same file system", dir / "SRC", dir / "OUT");

    // From memory (tmpfs) to the disk: no kernel copy between the two, so
    // the copy goes through the buffer.
    std::string shm = "/dev/shm/voxbench.XXXXXX";
    if (ok && fs::is_directory("/dev/shm") && mkdtemp(shm.data())) {
        makesource(fs::path(shm) / "BIG.DAT");
        ok = race("from another file system", shm, dir / "OUT");
        fs::remove_all(shm);
    }
    fs::remove_all(dir);
    if (!ok)
        std::fprintf(stderr, "cp or sync failed\n");
    return ok ? 0 : 1;
}
