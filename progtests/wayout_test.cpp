// Every way out of both programs gives the terminal back: each signal whose
// default action ends a process, a file size limit reached in the middle of
// a write, and standard descriptors that are closed at start.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <map>

#include "installer/instmain.h"
#include "testkit/faultkit.h"
#include "testkit/files.h"
#include "testkit/testdir.h"

namespace {

using namespace faultkit;
namespace fs = std::filesystem;
using testkit::readfile;
using testkit::writefile;

const std::string vxtladdbin = VXTLADD_PATH;
const std::string installbin = INSTALL_PATH;

const std::string combfirst = "Press ENTER for current Drive/Directory";
const std::string instfirst = "(target drive):";

class WayOut : public InTempDir {
protected:
    fs::path tmp, drivec, pkg;

    void SetUp() override
    {
        InTempDir::SetUp();
        tmp = dir;
        drivec = adddrive('C');
        pkg = tmp / "pkg";
        fs::create_directories(pkg);
    }

    std::vector<std::string> instenv() const { return {"VOXTAL_DRIVE_C=" + drivec.string(), "SHELL=/bin/true"}; }

    // The nine package files, the later ones larger.
    void package()
    {
        for (std::size_t k = 0; k < filenms.size(); ++k)
            writefile(pkg / filenms[k], std::string(100 + 997 * k, static_cast<char>('a' + k)));
    }

    // A profile of one question with two choices and a block base of 1000:
    // 4001 body lines, some 40 KB of combined.dta.
    void combinefiles()
    {
        writefile(pkg / "P.PRO", "1,1000,\r\nQ,2\r\n1\r\n2\r\n3\r\nyes\r\nno\r\n");
        for (const char* f : {"A.DTA", "B.DTA"}) {
            std::string s = "1,1,0,3,4\r\n";
            for (int i = 0; i < 4001; ++i)
                s += std::to_string(i % 1000) + "," + std::to_string(i % 500) + "\r\n";
            writefile(pkg / f, s);
        }
    }
};

// The default action of each signal POSIX names (the table of <signal.h>),
// then Linux's own: T ends the process, A ends it abnormally, I ignores,
// S stops, C continues. Every real-time signal ends the process.
struct defaultaction {
    int sig;
    char action;
};
constexpr defaultaction posixdefaults[] = {
    {SIGABRT, 'A'},   {SIGALRM, 'T'},  {SIGBUS, 'A'},  {SIGCHLD, 'I'}, {SIGCONT, 'C'},   {SIGFPE, 'A'},  {SIGHUP, 'T'},
    {SIGILL, 'A'},    {SIGINT, 'T'},   {SIGKILL, 'T'}, {SIGPIPE, 'T'}, {SIGQUIT, 'A'},   {SIGSEGV, 'A'}, {SIGSTOP, 'S'},
    {SIGTERM, 'T'},   {SIGTSTP, 'S'},  {SIGTTIN, 'S'}, {SIGTTOU, 'S'}, {SIGUSR1, 'T'},   {SIGUSR2, 'T'}, {SIGPOLL, 'T'},
    {SIGPROF, 'T'},   {SIGSYS, 'A'},   {SIGTRAP, 'A'}, {SIGURG, 'I'},  {SIGVTALRM, 'T'}, {SIGXCPU, 'A'}, {SIGXFSZ, 'A'},
#ifdef SIGSTKFLT
    {SIGSTKFLT, 'T'},
#endif
    {SIGPWR, 'T'},    {SIGWINCH, 'I'},
};

// Every signal from 1 to SIGRTMAX whose default action ends a process and
// that a program can catch, but the hang-up (the end of input, status 0)
// and the two the programs ignore. Numbers the table does not name must
// be the C library's own, which no program may catch.
std::vector<int> endingsignals()
{
    std::vector<int> s;
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        char action = sig >= SIGRTMIN ? 'T' : 0;
        for (const defaultaction& d : posixdefaults)
            if (d.sig == sig)
                action = d.action;
        if (action == 0) {
            struct sigaction old {};
            EXPECT_NE(sigaction(sig, nullptr, &old), 0) << "signal " << sig << " is in no table";
            continue;
        }
        if ((action == 'T' || action == 'A') && sig != SIGKILL && sig != SIGHUP && sig != SIGPIPE && sig != SIGXFSZ)
            s.push_back(sig);
    }
    return s;
}

TEST_F(WayOut, EverySignalThatEndsTheProcessGivesTheTerminalBackFirst)
{
    struct program {
        const std::string* bin;
        const std::string* first;
    } programs[] = {{&vxtladdbin, &combfirst}, {&installbin, &instfirst}};
    std::size_t n = 0;
    for (const auto& pr : programs)
        for (int sig : endingsignals()) {
            SCOPED_TRACE(*pr.bin + ", signal " + std::to_string(sig) + " (" + strsignal(sig) + ")");
            proc p(*pr.bin, pkg.string(), instenv(), true);
            ASSERT_TRUE(p.waitfor(*pr.first)) << p.out;
            auto before = snapshot(tmp);
            expectsignalend(p, sig);
            EXPECT_EQ(snapshot(tmp), before);
            ++n;
        }
    injected(n);
}

// SIGPIPE and SIGXFSZ only make a write fail: at a dialog nothing happens,
// and the program goes on to its own end.
TEST_F(WayOut, TheSignalsOfAFailedWriteAreIgnored)
{
    for (const auto* bin : {&vxtladdbin, &installbin})
        for (int sig : {SIGPIPE, SIGXFSZ}) {
            SCOPED_TRACE(*bin + ", signal " + std::to_string(sig));
            proc p(*bin, pkg.string(), instenv(), true);
            ASSERT_TRUE(p.waitfor(bin == &vxtladdbin ? combfirst : instfirst)) << p.out;
            // An ignored signal is dropped as it is sent.
            ASSERT_EQ(kill(p.pid, sig), 0);
            EXPECT_FALSE(p.reaped());
            std::size_t mark = p.out.size();
            p.type("\x1b");
            ASSERT_TRUE(p.waitend());
            EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << p.status;
            EXPECT_NE(p.out.substr(mark).find(restoreseq), std::string::npos);
            EXPECT_TRUE(samemode(p.mode(), p.before));
        }
}

// The program started with its file size limited to room bytes.
struct limited {
    rlimit old{};
    explicit limited(rlim_t room)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit lim = old;
        lim.rlim_cur = room;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~limited() { setrlimit(RLIMIT_FSIZE, &old); }
};

std::unique_ptr<proc> startlimited(const std::string& bin, const fs::path& dir, std::vector<std::string> env,
                                   rlim_t room)
{
    limited l(room);
    return std::make_unique<proc>(bin, dir.string(), std::move(env), true);
}

// A file size limit reached by the combine: the write-failure screen, no
// output or scratch file left, and a key ends the run as usual.
TEST_F(WayOut, AFileSizeLimitInTheCombineIsAWriteFailure)
{
    combinefiles();
    auto inputs = snapshot(pkg);
    auto p = startlimited(vxtladdbin, pkg, {}, 8192);
    ASSERT_TRUE(p->waitfor(combfirst)) << p->out;
    p->type("\rp\ra\rb\ry");
    ASSERT_TRUE(p->waitfor("Error in writing file to drive")) << p->out;
    auto now = snapshot(pkg);
    now.erase("combined.pro");  // small enough to have been made whole
    EXPECT_EQ(now, inputs) << "nothing half-made";
    std::size_t mark = p->out.size();
    p->type(" ");
    ASSERT_TRUE(p->waitend());
    EXPECT_TRUE(WIFEXITED(p->status) && WEXITSTATUS(p->status) == 0) << p->status;
    EXPECT_NE(p->out.substr(mark).find(restoreseq), std::string::npos);
    EXPECT_TRUE(samemode(p->mode(), p->before));
    injected(1);
}

// The same in the installer's copy: the copy failure names the file, the
// files before it are complete and nothing else is in the target.
TEST_F(WayOut, AFileSizeLimitInTheCopyIsACopyFailure)
{
    package();
    auto p = startlimited(installbin, pkg, instenv(), 3000);
    ASSERT_TRUE(p->waitfor(instfirst)) << p->out;
    p->type("\r\ry");
    ASSERT_TRUE(p->waitfor("PRESS A KEY")) << p->out;
    EXPECT_NE(p->out.find("Error in copying file"), std::string::npos);
    std::size_t copied = 0;
    for (const auto& e : fs::directory_iterator(drivec / "VXTL")) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(e.is_regular_file()) << name;
        EXPECT_EQ(readfile(e.path()), readfile(pkg / name)) << name << " is complete";
        ++copied;
    }
    EXPECT_EQ(copied, 3u) << "the fourth file is the first larger than the limit";
    p->type(" ");
    ASSERT_TRUE(p->waitend());
    EXPECT_TRUE(WIFEXITED(p->status) && WEXITSTATUS(p->status) == 0) << p->status;
    EXPECT_TRUE(samemode(p->mode(), p->before));
    injected(1);
}

// Whether the signal is ignored in the mask of /proc/PID/status SigIgn.
bool ignoredin(const std::string& status, int sig)
{
    auto at = status.find("SigIgn:");
    if (at == std::string::npos)
        return true;
    unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
    return (mask >> (sig - 1)) & 1;
}

// The programs each start another at their end (the combiner's hand-off,
// the installer's shell); an ignored signal would stay ignored in it.
TEST_F(WayOut, AProgramStartedAtTheEndGetsTheSignalsAsUsual)
{
    // A script started from its descriptor has /dev/fd/N for $0: each
    // names its own file.
    auto reporter = [](const fs::path& seen) { return "#!/bin/sh\ncat /proc/$$/status > '" + seen.string() + "'\n"; };
    writefile(tmp / "shell", reporter(tmp / "shell.seen"));
    fs::permissions(tmp / "shell", fs::perms::owner_all);
    combinefiles();
    writefile(pkg / "voxtal.exe", reporter(pkg / "voxtal.exe.seen"));
    fs::permissions(pkg / "voxtal.exe", fs::perms::owner_all);
    writefile(pkg / "voxtal.def", "\"current\",0,1");
    package();

    struct start {
        const char* name;
        const std::string* bin;
        std::vector<std::string> env;
        std::string first, keys;
        fs::path seen;
    } starts[] = {
        {"hand-off", &vxtladdbin, {}, "(or press ENTER alone to exit)", "p\ra\rb\ry ", pkg / "voxtal.exe.seen"},
        {"shell",
         &installbin,
         {"VOXTAL_DRIVE_C=" + drivec.string(), "SHELL=" + (tmp / "shell").string()},
         instfirst,
         "\r\ry ",
         tmp / "shell.seen"},
    };
    for (auto& s : starts) {
        SCOPED_TRACE(s.name);
        proc p(*s.bin, pkg.string(), s.env, true);
        ASSERT_TRUE(p.waitfor(s.first)) << p.out;
        p.type(s.keys);
        ASSERT_TRUE(p.waitend());
        std::string status = readfile(s.seen);
        ASSERT_NE(status, "");
        EXPECT_FALSE(ignoredin(status, SIGPIPE));
        EXPECT_FALSE(ignoredin(status, SIGXFSZ));
    }
}

// Started with standard descriptors closed: a closed input is the end of
// input, so the program ends at once with status 0 instead of waiting on a
// descriptor of its own.
TEST_F(WayOut, ClosedStandardDescriptorsAreTheEndOfInput)
{
    for (const auto* bin : {&vxtladdbin, &installbin})
        for (int highest : {0, 2}) {
            SCOPED_TRACE(*bin + ", descriptors 0-" + std::to_string(highest) + " closed");
            pid_t pid = fork();
            if (pid == 0) {
                for (int fd = 0; fd <= highest; ++fd)
                    close(fd);
                if (chdir(pkg.c_str()) != 0)
                    _exit(120);
                std::string c = "VOXTAL_DRIVE_C=" + drivec.string();
                char* argv[] = {const_cast<char*>(bin->c_str()), nullptr};
                char* envp[] = {c.data(), nullptr};
                execve(bin->c_str(), argv, envp);
                _exit(121);
            }
            ASSERT_GT(pid, 0);
            int status = -1;
            long long end = nowms() + 5000;
            while (waitpid(pid, &status, WNOHANG) == 0 && nowms() < end) {
                timespec t{0, 2000000};
                nanosleep(&t, nullptr);
            }
            if (nowms() >= end && kill(pid, SIGKILL) == 0) {
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "still waiting 5 s after start";
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_TRUE(fs::is_empty(drivec));
        }
}

// Standard output and error closed at start take no file of the run: a
// batch run, whose lines would otherwise go into the profile or a scratch
// file opened on descriptor 1 or 2, ends as the same run with both on
// /dev/null does, with the same files.
TEST_F(WayOut, ClosedOutputAndErrorTakeNoFileOfABatchRun)
{
    combinefiles();
    writefile(pkg / "BAD.DTA", "1,1,0,3,4\r\n1,1\r\nbad\r\n");
    struct batchcase {
        const char* what;
        std::vector<std::string> args;
    };
    const std::vector<batchcase> cases = {
        {"a combine, what it did said", {"-v", "-p", "P.PRO", "A.DTA", "B.DTA"}},
        {"a check, what it found said", {"--check", "-v", "-p", "P.PRO", "A.DTA", "BAD.DTA"}},
        {"a combine that fails", {"-p", "P.PRO", "A.DTA", "BAD.DTA"}},
    };
    // The run in a copy of the package directory; its status and the files
    // it leaves there.
    auto run = [&](const batchcase& c, bool closed, const fs::path& where) {
        fs::copy(pkg, where);
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            if (null < 0 || dup2(null, 0) < 0 || chdir(where.c_str()) != 0)
                _exit(120);
            for (int fd : {1, 2})
                if (closed ? close(fd) != 0 : dup2(null, fd) < 0)
                    _exit(120);
            if (null > 2)
                close(null);
            std::vector<char*> argv{const_cast<char*>(vxtladdbin.c_str())};
            for (const auto& a : c.args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(vxtladdbin.c_str(), argv.data());
            _exit(121);
        }
        int status = -1;
        waitpid(pid, &status, 0);
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(where))
            files[e.path().filename().string()] = readfile(e.path());
        return std::make_pair(status, files);
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].what);
        auto open = run(cases[k], false, tmp / ("open" + std::to_string(k)));
        auto closed = run(cases[k], true, tmp / ("closed" + std::to_string(k)));
        EXPECT_EQ(closed.first, open.first);
        EXPECT_EQ(closed.second, open.second);
    }
}

}  // namespace
