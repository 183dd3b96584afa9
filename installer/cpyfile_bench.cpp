// Copies a 100 MB file with cpyfile and with cp --preserve=timestamps, in
// the same directory, and prints the times and their ratio.
// Usage: cpyfile_bench [directory]   (default: the current directory)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/drives.h"
#include "dos/terminal.h"
#include "installer/cpyfile.h"

namespace fs = std::filesystem;

namespace {

// This is a whole number of the 1 MiB blocks that main writes, exactly 100. The fill loop writes
// full blocks only, so a size that is not a multiple of 1 MiB would be rounded up in the file but
// not in the MB/s figures.
constexpr std::size_t filesize = 100u * 1024 * 1024;

// The steady clock is used since a change of the system time can't move it.
double seconds(const std::chrono::steady_clock::time_point& since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool runcp(const fs::path& from, const fs::path& to)
{
    pid_t pid = fork();
    if (pid == 0) {
        execlp("cp", "cp", "--preserve=timestamps", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
        // Reached only when cp could not be started. _exit leaves without running the parent's
        // exit handlers or flushing its copied output buffers.
        _exit(127);
    }
    int st = 0;
    // The test of pid comes first: after a failed fork it is -1, and waitpid would take that as
    // any child.
    return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    fs::path base = argc > 1 ? fs::path(argv[1]) : fs::current_path();
    // Made absolute before the chdir below, or the later paths to OUT would be looked up inside
    // SRC.
    std::string tmpl = (fs::absolute(base) / "voxbench.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path dir = tmpl;
    fs::create_directories(dir / "SRC");
    fs::create_directories(dir / "OUT");
    {
        std::vector<char> block(1 << 20);
        // A fixed seed gives the same bytes on every run.
        unsigned x = 12345;
        std::ofstream out(dir / "SRC" / "BIG.DAT", std::ios::binary);
        for (std::size_t done = 0; done < filesize; done += block.size()) {
            for (char& c : block)
                c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }

    // The console stays in memory: cpyfile only writes to it on failure.
    setenv("VOXTAL_DRIVE_C", dir.c_str(), 1);
    if (chdir((dir / "SRC").c_str()) != 0) {
        std::perror("chdir");
        return 1;
    }
    memconsole();

    double best_cpy = 1e9, best_cp = 1e9;
    for (int round = 0; round < 3; ++round) {
        // Removed before both copies, so that neither is timed replacing an earlier file.
        fs::remove(dir / "OUT" / "BIG.DAT");
        auto t = std::chrono::steady_clock::now();
        cpyfile("BIG.DAT", "C:\\OUT\\BIG.DAT");
        best_cpy = std::min(best_cpy, seconds(t));

        fs::remove(dir / "OUT" / "BIG.DAT");
        t = std::chrono::steady_clock::now();
        if (!runcp(dir / "SRC" / "BIG.DAT", dir / "OUT" / "BIG.DAT")) {
            std::fprintf(stderr, "cp failed\n");
            return 1;
        }
        best_cp = std::min(best_cp, seconds(t));
    }
    fs::remove_all(dir);

    double mb = static_cast<double>(filesize) / (1024.0 * 1024.0);
    std::printf("100 MB in %s, best of 3\n", base.c_str());
    std::printf("cpyfile (4096-byte blocks): %.3f s  %.0f MB/s\n", best_cpy, mb / best_cpy);
    std::printf("cp --preserve=timestamps:   %.3f s  %.0f MB/s\n", best_cp, mb / best_cp);
    std::printf("ratio cpyfile/cp: %.2f (goal: within 2)\n", best_cpy / best_cp);
    return 0;
}
