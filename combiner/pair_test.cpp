// combined.pro and combined.dta always belong together, as the built
// command line leaves them: eight combines at once in one directory, a
// directory made and removed at combined.dta beside runs, kills at random
// points of a run followed by the next run, -v to a full device. Each run's
// pair is told by its profile's question count, which heads both files.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <random>
#include <thread>

#include "combiner/tests/combfiles.h"
#include "dos/files/binfile.h"
#include "testkit/runprog.h"
#include "testkit/testdir.h"

namespace {

namespace fs = std::filesystem;
const std::string vxtladdbin = VXTLADD_PATH;

class Pair : public InTempDir {
protected:
    // Profile k (1..8) of k questions and its two data files, of about
    // lines body lines each.
    void SetUp() override
    {
        InTempDir::SetUp();
        for (int k = 1; k <= 8; ++k) {
            int demog = 1 + lines / (3 * k + 1);
            put("P" + std::to_string(k) + ".PRO", profile(k, demog, std::vector<int>(static_cast<std::size_t>(k), 2)));
            int body = bodyof(k);
            put("A" + std::to_string(k) + ".DTA", data("1," + std::to_string(k) + ",0,3,4", body, 1, 2));
            put("B" + std::to_string(k) + ".DTA", data("2," + std::to_string(k) + ",0,5,6", body, 3, 4));
        }
    }
    static constexpr int lines = 5000;  // its sums stay in 16 bits

    static int bodyof(int k) { return (3 * k + 1) * (1 + lines / (3 * k + 1)) + k; }
    // Run k's combined.dta.
    static std::string summed(int k)
    {
        std::string s = "3," + std::to_string(k) + ",0,8,10\r\n";
        for (int i = 0; i < bodyof(k); ++i)
            s += std::to_string(4 + 2 * i) + "," + std::to_string(6 + 2 * i) + "\r\n";
        return s;
    }

    static std::vector<std::string> argsof(int k, const char* pro = nullptr)
    {
        std::string n = std::to_string(k);
        return {"-p", pro ? pro : "P" + n + ".PRO", "A" + n + ".DTA", "B" + n + ".DTA"};
    }

    // The run started, its standard error to errfile (or nowhere), its
    // keys from the file keys (or none: the command line).
    static pid_t start(const std::vector<std::string>& args, const std::string& errfile = "/dev/null",
                       const std::string& keys = "/dev/null")
    {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, keys.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, errfile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::vector<char*> argv{const_cast<char*>(vxtladdbin.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, vxtladdbin.c_str(), &fa, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        return pid;
    }
    static int finish(pid_t pid)
    {
        int status = -1;
        waitpid(pid, &status, 0);
        return status;
    }
    static bool exited0(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

    // The question count heading a file: the profile's first field, the
    // data's second; -1 for none.
    static int headcount(const std::string& name, bool isdata)
    {
        std::string s = get(name);
        std::size_t at = isdata ? s.find(',') + 1 : 0;
        if (s.empty() || (isdata && at == 0))
            return -1;
        return std::atoi(s.c_str() + at);
    }
    // Both of one run: the same count, and the data file whole.
    static std::string matched()
    {
        int pro = headcount("combined.pro", false), dta = headcount("combined.dta", true);
        if (pro < 1 || pro != dta)
            return "combined.pro of " + std::to_string(pro) + " questions beside combined.dta of " +
                   std::to_string(dta);
        if (get("combined.pro") != get("P" + std::to_string(pro) + ".PRO"))
            return "combined.pro not whole";
        if (get("combined.dta") != summed(pro))
            return "combined.dta not whole";
        return "";
    }
    static std::vector<std::string> scratch()
    {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator("."))
            if (isscratchname(e.path().filename().string()))
                v.push_back(e.path().filename().string());
        return v;
    }
};

// Four from the command line, four on the screens with their keys on a
// pipe.
TEST_F(Pair, EightCombinesAtOnceLeaveOnePairOfOneRun)
{
    bool waited = false;
    for (int k = 5; k <= 8; ++k) {
        std::string n = std::to_string(k);
        put("keys" + n, "\rP" + n + "\rA" + n + "\rB" + n + "\ry ");
    }
    // 40 rounds at least, and on until a command-line run met another's
    // turn: how often one does depends on the machine's load.
    for (int round = 0; (round < 40 || !waited) && round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<pid_t> runs;
        for (int k = 1; k <= 8; ++k) {
            std::string n = std::to_string(k);
            runs.push_back(k <= 4 ? start(argsof(k), "err" + n) : start({}, "err" + n, "keys" + n));
        }
        for (pid_t pid : runs)
            ASSERT_TRUE(exited0(finish(pid)));
        ASSERT_EQ(matched(), "");
        ASSERT_TRUE(scratch().empty());
        for (int k = 1; k <= 8; ++k) {
            std::string err = get("err" + std::to_string(k));
            waited = waited || err.find(": waiting for another combine writing there") != std::string::npos;
            // The screens end with 0 whatever happens; a failure has its
            // line on standard error.
            if (k > 4) {
                EXPECT_EQ(err, "") << "run " << k;
            }
            fs::remove("err" + std::to_string(k));
        }
    }
    EXPECT_TRUE(waited) << "a run that waited said so";
}

// The directory is made only where nothing is at the name: each run
// begins with combined.pro alone, and a run that fails leaves it so.
TEST_F(Pair, ADirectoryComingAndGoingAtCombinedDtaNeverSplitsThePair)
{
    ASSERT_TRUE(exited0(finish(start(argsof(1)))));
    // 150 runs at least, and on until the racer was in the way of one: how
    // often it is depends on the machine's load.
    int failed = 0, put = 0, run = 0;
    for (; (run < 150 || failed == 0) && run < 1500; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        fs::remove("combined.dta");
        std::string pro = get("combined.pro");
        std::atomic<bool> stop{false};
        std::thread racer([&] {
            // The directory there about half the time, as a shell's loop
            // of mkdir and rmdir has it.
            timespec pause{0, 100000};
            while (!stop.load())
                if (mkdir("combined.dta", 0700) == 0) {
                    nanosleep(&pause, nullptr);
                    rmdir("combined.dta");
                    nanosleep(&pause, nullptr);
                }
        });
        int status = finish(start(argsof(2 + run % 7)));
        stop.store(true);
        racer.join();
        if (exited0(status)) {
            ++put;
            ASSERT_EQ(matched(), "");
        } else {
            ++failed;
            ASSERT_EQ(get("combined.pro"), pro) << "combined.pro replaced by a run that failed";
            ASSERT_FALSE(exists("combined.dta"));
        }
        ASSERT_TRUE(scratch().empty());
    }
    std::printf("%d runs beside the racer: %d put their pair, %d kept the old one\n", run, put, failed);
    EXPECT_GT(failed, 0) << "the racer was in the way";
}

TEST_F(Pair, AKillAtAnyPointLeavesTheNextRunAMatchedPairAndNoScratch)
{
    ASSERT_TRUE(exited0(finish(start(argsof(1)))));
    // How long a run takes here (the shortest of three), so that the kills
    // fall all over one.
    long span = LONG_MAX;
    for (int k = 0; k < 3; ++k) {
        timespec t0{}, t1{};
        clock_gettime(CLOCK_MONOTONIC, &t0);
        ASSERT_TRUE(exited0(finish(start(argsof(8)))));
        clock_gettime(CLOCK_MONOTONIC, &t1);
        span = std::min(span, (t1.tv_sec - t0.tv_sec) * 1000000 + (t1.tv_nsec - t0.tv_nsec) / 1000);
    }
    std::mt19937 rng(12345);
    std::uniform_int_distribution<long> at(0, span);
    put("BAD.PRO", "no counts\r\n");
    // 100 rounds at least, and on until 30 kills fell before a run's end:
    // how many do depends on the machine's load.
    int killed = 0, round = 0;
    for (; (round < 100 || killed < 30) && round < 1000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pid_t pid = start(argsof(2 + round % 7));
        timespec wait{0, at(rng) * 1000};
        nanosleep(&wait, nullptr);
        kill(pid, SIGKILL);
        int status = finish(pid);
        killed += WIFSIGNALED(status);
        // The next run takes the directory's turn and fails at the profile:
        // what it leaves is what it found, finished.
        finish(start(argsof(1, "BAD.PRO")));
        ASSERT_EQ(matched(), "");
        ASSERT_TRUE(scratch().empty()) << scratch().front() << ": " << fs::file_size(scratch().front())
                                       << " bytes: " << get(scratch().front()).substr(0, 60);
    }
    std::printf("%d rounds: %d runs killed before their end\n", round, killed);
    EXPECT_GE(killed, 30) << "kills fall before the run's end";
}

TEST_F(Pair, WhatVerboseSaysIsSaidBeforeTheCommit)
{
    ASSERT_TRUE(exited0(finish(start(argsof(1)))));
    testkit::runsetup run;
    run.bin = vxtladdbin;
    run.args = argsof(2);
    run.args.insert(run.args.begin(), "-v");
    run.outfile = "/dev/full";
    testkit::runresult r = testkit::runprog(run);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.status;
    EXPECT_EQ(r.err, "vxtladd: standard output: No space left on device\n");
    EXPECT_EQ(headcount("combined.pro", false), 1) << "the old pair kept";
    EXPECT_EQ(matched(), "");
    EXPECT_TRUE(scratch().empty());
}

// Another user's file or link at combined.dta in a sticky directory, which
// only its owner may rename over, beside the user's own combined.pro: the
// user's run ends with 1 and leaves both as they were, whether it is
// refused before the merge or at the rename. Root plays the other user,
// the run is uid 65534's.
TEST_F(Pair, AnotherUsersNameInAStickyDirectoryKeepsThePair)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a file of another user's can be made only by root";
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a file");
        fs::remove_all("sticky");
        ASSERT_EQ(mkdir("sticky", 0777), 0);
        ASSERT_EQ(chmod("sticky", 01777), 0);
        for (const char* n : {"P2.PRO", "A2.DTA", "B2.DTA"})
            fs::copy_file(n, fs::path("sticky") / n);
        put("sticky/combined.pro", "the user's own\r\n");
        ASSERT_EQ(chown("sticky/combined.pro", testkit::stranger, testkit::stranger), 0);
        put("sticky/theirs", "another user's\r\n");
        ASSERT_EQ(chmod("sticky/theirs", 0666), 0);
        if (link)
            fs::create_symlink("theirs", "sticky/combined.dta");
        else
            fs::rename("sticky/theirs", "sticky/combined.dta");
        testkit::runsetup run;
        run.bin = vxtladdbin;
        run.args = argsof(2);
        run.dir = (dir / "sticky").string();
        run.asnobody = true;
        testkit::runresult r = testkit::runprog(run);
        if (r.skipped)
            GTEST_SKIP() << "cannot run as uid 65534";
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.status << " " << r.err;
        EXPECT_EQ(get("sticky/combined.pro"), "the user's own\r\n");
        EXPECT_EQ(get("sticky/combined.dta"), "another user's\r\n");
        for (const auto& e : fs::directory_iterator("sticky"))
            EXPECT_FALSE(isscratchname(e.path().filename().string())) << e.path();
    }
}

}  // namespace
