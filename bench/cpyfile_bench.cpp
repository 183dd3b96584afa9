// Copies a 100 MB file with cpyfile and with cp --preserve=timestamps
// followed by sync of the copy and its directory (cpyfile's copy is on the
// disk when it returns, so cp's must be too), within one file system and
// from another (tmpfs), and prints the times and their ratios.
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
#include "dos/fileseams.h"
#include "dos/terminalseams.h"
#include "installer/cpyfile.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t filesize = 100u * 1024 * 1024;

double seconds(const std::chrono::steady_clock::time_point& since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool run(const std::vector<const char*>& argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const char* a : argv)
            args.push_back(const_cast<char*>(a));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int st = 0;
    return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

bool runcp(const fs::path& from, const fs::path& to)
{
    return run({"cp", "--preserve=timestamps", from.c_str(), to.c_str()}) &&
           run({"sync", to.c_str(), to.parent_path().c_str()});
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

// The best of five rounds of each, alternating, from src/BIG.DAT to
// out/BIG.DAT; drive C is out's parent. False when cp failed.
bool race(const fs::path& src, const fs::path& out, double* cpy, double* cp)
{
    setenv("VOXTAL_DRIVE_C", out.parent_path().c_str(), 1);
    drvreset();
    if (chdir(src.c_str()) != 0)
        return false;
    std::string dest = "C:\\" + out.filename().string() + "\\BIG.DAT";
    // No copy left, and neither copy waits on the writing out of the one
    // before.
    auto fresh = [&] {
        fs::remove(out / "BIG.DAT");
        sync();
    };
    *cpy = *cp = 1e9;
    for (int round = 0; round < 5; ++round) {
        fresh();
        auto t = std::chrono::steady_clock::now();
        cpyfile("BIG.DAT", dest);
        *cpy = std::min(*cpy, seconds(t));

        fresh();
        t = std::chrono::steady_clock::now();
        if (!runcp(src / "BIG.DAT", out / "BIG.DAT"))
            return false;
        *cp = std::min(*cp, seconds(t));
    }
    return true;
}

void report(const char* what, double cpy, double cp)
{
    double mb = static_cast<double>(filesize) / (1024.0 * 1024.0);
    std::printf("%s: cpyfile %.3f s (%.0f MB/s), cp --preserve=timestamps + sync %.3f s (%.0f MB/s)\n", what, cpy,
                mb / cpy, cp, mb / cp);
    std::printf("ratio cpyfile/cp, %s: %.2f\n", what, cpy / cp);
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

    std::printf("100 MB into %s, best of 5\n", base.c_str());
    double cpy, cp;
    if (!race(dir / "SRC", dir / "OUT", &cpy, &cp)) {
        std::fprintf(stderr, "cp failed\n");
        return 1;
    }
    report("same file system", cpy, cp);

    // From memory (tmpfs) to the disk: no kernel copy between the two, so
    // the copy goes through the buffer.
    std::string shm = "/dev/shm/voxbench.XXXXXX";
    if (fs::is_directory("/dev/shm") && mkdtemp(shm.data())) {
        makesource(fs::path(shm) / "BIG.DAT");
        bool ok = race(shm, dir / "OUT", &cpy, &cp);
        fs::remove_all(shm);
        if (ok)
            report("from another file system", cpy, cp);
    }
    fs::remove_all(dir);
    return 0;
}
