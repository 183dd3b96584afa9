// The floor of a durable combine, not a test: what any program must do to
// leave a combine's outputs safely on the disk, and nothing more. It reads
// every data file through, then puts each output in place from a file that
// already holds its bytes (the combiner's own, made once): a new file in the
// directory filled by the kernel's copy and fsync'd, renamed over the name,
// and at the end the directory fsync'd. The sums themselves are the one
// thing it leaves out, so a combine's time over its own is their cost.
//
// Usage: combfloor [-o DIR] [-d DEF] PROFILE DTA DATA...
//   writes DIR/combined.pro with PROFILE's bytes, DIR/combined.dta with
//   DTA's, after reading each DATA; with -d, also DEF's bytes into
//   DIR/voxtal.def, in place, as the screens' program rewrites it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> made;  // new files not yet renamed

[[noreturn]] void fail(const std::string& what)
{
    std::perror(what.c_str());
    for (const auto& name : made)
        unlink(name.c_str());
    std::exit(1);
}

int openin(const std::string& name)
{
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(name);
    return fd;
}

// The whole of from appended to to by the kernel.
void kcopy(int from, int to, const std::string& what)
{
    struct stat st;
    if (fstat(from, &st) != 0)
        fail(what);
    for (off_t left = st.st_size; left > 0;) {
        ssize_t r = copy_file_range(from, nullptr, to, nullptr, static_cast<std::size_t>(left), 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            fail(what);
        left -= r;
    }
}

// Every byte of name read into buf, as a combine must.
void readall(const std::string& name, std::vector<char>& buf)
{
    int fd = openin(name);
    for (;;) {
        ssize_t r = read(fd, buf.data(), buf.size());
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            fail(name);
        if (r == 0)
            break;
    }
    close(fd);
}

// A new file in dir holding from's bytes, on the disk; its name.
std::string newcopy(const std::string& dir, const std::string& from)
{
    std::string name = dir + "/.combfloorXXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        fail(name);
    made.push_back(name);
    int in = openin(from);
    kcopy(in, fd, from);
    close(in);
    if (fsync(fd) != 0 || close(fd) != 0)
        fail(name);
    return name;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dir = ".", def;
    int opt;
    while ((opt = getopt(argc, argv, "o:d:")) != -1) {
        if (opt == 'o')
            dir = optarg;
        else if (opt == 'd')
            def = optarg;
        else
            return 2;
    }
    if (argc - optind < 3) {
        std::fputs("usage: combfloor [-o DIR] [-d DEF] PROFILE DTA DATA...\n", stderr);
        return 2;
    }
    std::string profile = argv[optind], dta = argv[optind + 1];

    // The combiner's buffer is smaller; a larger one only lowers the floor.
    std::vector<char> buf(1 << 17);
    for (int i = optind + 2; i < argc; ++i)
        readall(argv[i], buf);

    // The pair as the combiner puts it in place: the profile's duplicate
    // first.
    std::string pro = newcopy(dir, profile), out = newcopy(dir, dta);
    if (rename(pro.c_str(), (dir + "/combined.pro").c_str()) != 0)
        fail(pro);
    made.erase(made.begin());
    if (rename(out.c_str(), (dir + "/combined.dta").c_str()) != 0)
        fail(out);
    made.clear();
    if (!def.empty()) {
        // Rewritten in place, never emptied first: the record over the old
        // one, then the file cut to its length.
        std::string name = dir + "/voxtal.def";
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            fail(name);
        int in = openin(def);
        kcopy(in, fd, def);
        off_t end = lseek(fd, 0, SEEK_CUR);
        close(in);
        if (end < 0 || ftruncate(fd, end) != 0 || fsync(fd) != 0 || close(fd) != 0)
            fail(name);
    }
    int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0 || fsync(d) != 0)
        fail(dir);
    close(d);
    return 0;
}
