// The combiner under faults: a full disk, SIGKILL in the middle of a
// combine, inputs that are no regular files or vanish, and the hand-off
// never searching PATH (signals and the end of input at every dialog are
// in progtests/dialogs_test.cpp). For each:
// no input changes and no output is left half-made.
#include <sys/stat.h>

#include "combiner/combmain.h"
#include "combiner/tests/combtest.h"
#include "dos/files/fileseams.h"
#include "dos/terminal/terminalseams.h"
#include "testkit/faultkit.h"
#include "testkit/stranger.h"

namespace {

using namespace faultkit;
namespace fs = std::filesystem;

const std::string vxtladdbin = VXTLADD_PATH;
const std::string reset = "\"\",0,0", handoff = "\"current\",0,11";

class CombinerFaults : public Comb {
protected:
    // A profile of one question with two choices: bypass 4, and with a
    // block base of demog, 4 * demog + 1 body lines.
    void SetUp() override
    {
        Comb::SetUp();
        put("P.PRO", profile(1, 1, {2}));
        put("A.DTA", data("1,1,0,3,4", 5, 10, 20));
        put("B.DTA", data("2,1,0,5,6", 5, 30, 40));
        put("E.DTA", "");
        put("S.DTA", data("2,1,0,5,6", 2, 30, 40));
    }
    std::string here() const { return dir.string(); }

    // The snapshot without the named entries.
    static std::map<std::string, std::string> without(std::map<std::string, std::string> m,
                                                      const std::vector<std::string>& names)
    {
        for (const auto& n : names)
            m.erase(n);
        return m;
    }

    // The combine of P, A and B confirmed, in a child that is an
    // unprivileged user: a root run becomes the stranger first, and ends
    // with 77 when it can't.
    static childrun combineunprivileged()
    {
        return inchild([] {
            if (geteuid() == 0 && !testkit::becomestranger())
                _exit(77);
            setkeys({});
            addkeys("\rp\ra\rb\ry");
            vxtladd();
        });
    }
};

// A data file whose body numbers stay small, so that no sum overflows.
std::string bigdata(const std::string& hdr, int lines, int base)
{
    std::string s = hdr + "\r\n";
    for (int i = 0; i < lines; ++i)
        s += std::to_string((i * 7 + base) % 1000) + "," + std::to_string((i * 13 + base) % 500) + "\r\n";
    return s;
}

// What combining bigdata("1,1,0,3,4", lines, 1) and
// bigdata("2,1,0,5,6", lines, 2) gives.
std::string bigmerged(int lines)
{
    std::string want = "3,1,0,8,10\r\n";
    for (int i = 0; i < lines; ++i)
        want += std::to_string((i * 7 + 1) % 1000 + (i * 7 + 2) % 1000) + "," +
                std::to_string((i * 13 + 1) % 500 + (i * 13 + 2) % 500) + "\r\n";
    return want;
}

// The new files of a run in the current directory, by name and size: those
// that are neither an input (known) nor an output.
std::map<std::string, long long> newfiles(const std::vector<std::string>& known)
{
    std::map<std::string, long long> m;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(".", ec)) {
        std::string n = e.path().filename().string();
        if (n == "combined.pro" || n == "combined.dta" || n == "voxtal.def" ||
            std::find(known.begin(), known.end(), n) != known.end())
            continue;
        auto size = e.file_size(ec);
        m[n] = ec ? 0 : static_cast<long long>(size);
    }
    return m;
}

// The merge's scratch file of a run of the profile pro and its size (-1
// while there is none): the profile's duplicate is complete before the
// merge begins and stays beside it, so the merge's is the new file that
// is not the duplicate once there are two.
std::pair<std::string, long long> mergescratch(const std::vector<std::string>& known, const std::string& pro)
{
    auto m = newfiles(known);
    // Not the record of the directory's turn (dos/files/pairput.h).
    std::erase_if(m, [](const auto& f) { return testkit::readfile(f.first).starts_with("vx scratch record"); });
    if (m.size() < 2)
        return {"", -1};
    for (const auto& [n, size] : m)
        if (size != static_cast<long long>(pro.size()) || testkit::readfile(n) != pro)
            return {n, size};
    return {"", -1};
}

// Stops the run of p in the middle of its merge: midmerge when it stands
// stopped with its merge's scratch file on disk; over when the merge was
// over before the stop took hold (the run is then continued); never when
// no merge began.
enum class caught { midmerge, over, never };

// Whether the main thread of pid holds back a signal that ends the run.
bool holdssignals(pid_t pid)
{
    std::string status = testpty::procfile(pid, "status");
    std::size_t at = status.find("SigBlk:");
    if (at == std::string::npos)
        return false;
    unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
    return (mask >> (SIGINT - 1) & 1) != 0;
}

caught stopmidmerge(proc& p, const std::vector<std::string>& known, const std::string& pro)
{
    long long end = nowms() + 30000;
    while (nowms() < end && !p.reaped()) {
        if (mergescratch(known, pro).second < 0) {
            timespec t{0, 100000};
            nanosleep(&t, nullptr);
            continue;
        }
        kill(p.pid, SIGSTOP);
        while (testpty::procstate(p.pid) != 'T' && !p.reaped() && nowms() < end) {
            timespec t{0, 100000};
            nanosleep(&t, nullptr);
        }
        // Stopped where the signals are held back, the run is putting its
        // pair in place: its merge is over.
        if (testpty::procstate(p.pid) == 'T' && mergescratch(known, pro).second >= 0 && !holdssignals(p.pid))
            return caught::midmerge;
        kill(p.pid, SIGCONT);
        return caught::over;
    }
    return p.reaped() ? caught::over : caught::never;
}

// Writes that fail for want of room (a file size limit): the message of
// the write failure, no half-made output left, combined.dta and every
// input as they were.
TEST_F(CombinerFaults, AFullDiskLeavesNoHalfMadeOutput)
{
    struct dcase {
        const char* name;
        std::string def;  // voxtal.def at start; empty for none
        std::string pro;  // the profile P.PRO
        long room;
        std::string oldpro = "";  // an earlier combined.pro, kept whole as no new one is made
    };
    std::string longpro = profile(1, 1, {2}) + std::string(20000, 'x') + "\r\n";
    const dcase cases[] = {
        {"combined.pro", "", longpro, 8192},
        {"combined.pro over an earlier one", "", longpro, 8192, "3,1,Earlier\r\n"},
        {"scratch file", "", profile(1, 1000, {2}), 8192},
        {"scratch file over an earlier pair", "", profile(1, 1000, {2}), 8192, "3,1,Earlier\r\n"},
        {"scratch file, page 1", handoff, profile(1, 1000, {2}), 8192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The files of the case, then a run in a child on the keys, the
        // dialogs' answers first, with the room of the case.
        auto lay = [&] {
            SetUp();
            stub("voxtal.exe");
            put("P.PRO", c.pro);
            put("A.DTA", bigdata("1,1,0,3,4", 4001, 1));
            put("B.DTA", bigdata("2,1,0,5,6", 4001, 2));
            if (!c.def.empty())
                put("voxtal.def", c.def);
        };
        auto combine = [&](const std::string& last) {
            return inchild(
                [&] {
                    setkeys({});
                    addkeys((c.def.empty() ? "\r" : "") + std::string("p\ra\rb\ry") + last);
                    vxtladd();
                },
                c.room);
        };
        lay();
        put("combined.dta", "OLD");
        if (!c.oldpro.empty())
            put("combined.pro", c.oldpro);
        auto inputs = without(snapshot(), {"combined.dta", "voxtal.def", "combined.pro"});
        auto r = combine("");
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
        EXPECT_NE(r.screen.find("Error in writing file to drive"), std::string::npos) << r.screen;
        EXPECT_EQ(without(snapshot(), {"combined.dta", "voxtal.def", "combined.pro"}), inputs);
        EXPECT_FALSE(exists("temps.dta"));
        EXPECT_EQ(exists("combined.pro"), !c.oldpro.empty());
        if (exists("combined.pro")) {
            EXPECT_EQ(get("combined.pro"), c.oldpro);
        }
        EXPECT_EQ(get("combined.dta"), "OLD");
        EXPECT_EQ(get("voxtal.def"), c.def) << "settings untouched until the key";

        // The key on the message: the exit rule, whose own record fits.
        lay();
        r = combine(" ");
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
        // The exit rule; at page 1 the record stays only when the stub started.
        EXPECT_EQ(get("voxtal.def"), c.def.empty() ? reset : handoff);
    }
    injected(std::size(cases) * 2);
}

// SIGKILL at fifty points of a large combine, from the duplicate of the
// profile to the replacement: combined.dta is always either the old file or
// the complete new one, byte for byte, and no input changes.
TEST_F(CombinerFaults, KilledAnywhereCombinedDtaIsOldOrNew)
{
    constexpr int demog = 20000, lines = 4 * demog + 1;
    const std::string pro = profile(1, demog, {2});
    const std::string a = bigdata("1,1,0,3,4", lines, 1), b = bigdata("2,1,0,5,6", lines, 2);
    const std::string want = bigmerged(lines);
    const std::string old = "1,1,0,1,1\r\n5,5\r\n";
    put("P.PRO", pro);
    put("A.DTA", a);
    put("B.DTA", b);
    const std::string keys = "\rp\ra\rb\ry ";

    // The kill points: when the profile's duplicate has appeared, at 48 sizes of the
    // merge's scratch file from empty to complete, and once combined.dta
    // has been replaced.
    const auto inputs = names();
    int olds = 0, news = 0;
    for (int k = 0; k < 50; ++k) {
        SCOPED_TRACE("kill point " + std::to_string(k));
        // A kill meant for a point before the replacement that came after
        // it (the watch was not run in time on a busy machine) is tried
        // again, a few times.
        std::string got;
        for (int tries = 0; tries < 20; ++tries) {
            // What the last kill left: its outputs and its scratch file.
            for (const auto& n : names())
                if (std::find(inputs.begin(), inputs.end(), n) == inputs.end())
                    std::filesystem::remove(n);
            put("combined.dta", old);
            std::size_t size = k == 0 ? 0 : want.size() * static_cast<std::size_t>(k - 1) / 47;
            proc p(vxtladdbin, here(), {}, false);
            p.type(keys);
            long long end = nowms() + 20000;
            bool killed = false;
            struct stat st;
            while (!killed && nowms() < end && !p.reaped()) {
                long long scratch = mergescratch(inputs, pro).second;
                bool hit = k == 0    ? !newfiles(inputs).empty()
                           : k == 49 ? ::stat("combined.dta", &st) == 0 && st.st_size != static_cast<off_t>(old.size())
                                     : scratch >= 0 && static_cast<std::size_t>(scratch) >= size;
                if (hit) {
                    kill(p.pid, SIGKILL);
                    killed = true;
                }
            }
            ASSERT_TRUE(p.waitend());
            got = get("combined.dta");
            EXPECT_TRUE(got == old || got == want) << "combined.dta of " << got.size() << " bytes";
            ASSERT_EQ(get("A.DTA"), a);
            ASSERT_EQ(get("B.DTA"), b);
            ASSERT_EQ(get("P.PRO"), pro);
            if (k == 49 || got != want)
                break;
        }
        olds += got == old;
        news += got == want;
    }
    std::printf("50 kills: combined.dta old %d times, new %d times\n", olds, news);
    injected(50);
    EXPECT_GT(olds, 25) << "most kills fall before the replacement";
    EXPECT_GE(news, 1) << "the last falls after it";
}

// A signal that ends the run in the middle of a large merge: the run ends
// by it (a hang-up with status 0, as at the end of input) and leaves no
// scratch file behind; combined.dta and every input are as they were.
TEST_F(CombinerFaults, SignalsMidMergeLeaveNoScratchFile)
{
    constexpr int demog = 60000, lines = 4 * demog + 1;
    const std::string pro = profile(1, demog, {2});
    const std::string a = bigdata("1,1,0,3,4", lines, 1), b = bigdata("2,1,0,5,6", lines, 2);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(std::string("signal ") + std::to_string(sig));
        bool stopped = false;
        // A merge that ended before the stop proves nothing: another run.
        for (int attempt = 0; attempt < 50 && !stopped; ++attempt) {
            SetUp();
            put("P.PRO", pro);
            put("A.DTA", a);
            put("B.DTA", b);
            put("combined.dta", "OLD");
            auto known = names();
            proc p(vxtladdbin, here(), {}, false);
            // The key after Y ends a run whose merge was over before it
            // was seen (a loaded machine), so that it counts as over.
            p.type("\rp\ra\rb\ry ");
            caught c = stopmidmerge(p, known, pro);
            ASSERT_NE(c, caught::never) << "no merge began";
            stopped = c == caught::midmerge;
            if (!stopped)
                continue;
            kill(p.pid, sig);
            kill(p.pid, SIGCONT);
            ASSERT_TRUE(p.waitend(30000));
            if (sig == SIGHUP) {
                EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << p.status;
            } else {
                EXPECT_TRUE(WIFSIGNALED(p.status) && WTERMSIG(p.status) == sig) << p.status;
            }
            EXPECT_EQ(names(), known) << "no scratch file, no temps.dta, no combined.pro without combined.dta";
            EXPECT_EQ(get("combined.dta"), "OLD");
            EXPECT_TRUE(get("P.PRO") == pro && get("A.DTA") == a && get("B.DTA") == b) << "inputs unchanged";
        }
        EXPECT_TRUE(stopped) << "the merge was never caught under way";
    }
    injected(4);
}

// Two combines of different inputs in one directory take turns: the first
// stopped in the middle of its merge, the second says on its screen that
// it waits and writes nothing meanwhile; the first continued puts its pair
// in place, then the second its own, complete and matched, and no scratch
// is left.
TEST_F(CombinerFaults, TwoCombinesInOneDirectoryTakeTurns)
{
    constexpr int demog = 60000, lines = 4 * demog + 1;
    const std::string pa = profile(1, demog, {2}) + "Run A\r\n", pb = profile(1, 1, {2}) + "Run B\r\n";
    const std::string a1 = bigdata("1,1,0,3,4", lines, 1), a2 = bigdata("2,1,0,5,6", lines, 2);
    const std::string b1 = data("1,1,0,3,4", 5, 10, 20), b2 = data("2,1,0,5,6", 5, 30, 40);
    std::string wantb = "3,1,0,8,10\r\n";
    for (int i = 0; i < 5; ++i)
        wantb += std::to_string(40 + 2 * i) + "," + std::to_string(60 + 2 * i) + "\r\n";
    const std::map<std::string, std::string> inputs = {{"PA.PRO", pa}, {"A1.DTA", a1}, {"A2.DTA", a2},
                                                       {"PB.PRO", pb}, {"B1.DTA", b1}, {"B2.DTA", b2}};
    bool stopped = false;
    for (int attempt = 0; attempt < 50 && !stopped; ++attempt) {
        SetUp();
        for (const auto& [n, bytes] : inputs)
            put(n, bytes);
        auto known = names();
        proc first(vxtladdbin, here(), {}, false);
        first.type("\rpa\ra1\ra2\ry ");
        caught c = stopmidmerge(first, known, pa);
        ASSERT_NE(c, caught::never) << "no merge began";
        stopped = c == caught::midmerge;
        if (!stopped)
            continue;

        auto during = faultkit::snapshot();
        proc second(vxtladdbin, here(), {}, true);
        ASSERT_TRUE(second.waitfor("Press ENTER for current Drive/Directory"));
        second.type("\rpb\rb1\rb2\ry ");
        ASSERT_TRUE(second.waitscreen("Waiting for another combine in this directory", 30000)) << second.screen.text();
        EXPECT_FALSE(second.done) << "the second run did not wait";
        EXPECT_TRUE(faultkit::snapshot() == during) << "the second run wrote while waiting";

        kill(first.pid, SIGCONT);
        ASSERT_TRUE(first.waitend(30000));
        EXPECT_TRUE(WIFEXITED(first.status) && WEXITSTATUS(first.status) == 0) << first.status;
        ASSERT_TRUE(second.waitend(30000));
        EXPECT_TRUE(WIFEXITED(second.status) && WEXITSTATUS(second.status) == 0) << second.status;
        EXPECT_EQ(get("combined.dta"), wantb);
        EXPECT_EQ(get("combined.pro"), pb) << "the second run's duplicate beside its combined.dta";
        for (const char* n : {"combined.dta", "combined.pro", "voxtal.def"})
            known.push_back(n);
        std::sort(known.begin(), known.end());
        EXPECT_EQ(names(), known) << "no scratch file left";
        for (const auto& [n, bytes] : inputs)
            EXPECT_TRUE(get(n) == bytes) << n << " unchanged";
    }
    EXPECT_TRUE(stopped) << "the first merge was never caught under way";
    injected(1);
}

// A profile, data file or settings file that is a directory, a FIFO, that
// cannot be read or that vanishes as the engine opens it: the run is
// refused as for a missing file, nothing waits, nothing is lost.
int vanishing = 0;  // opens of the doomed file before it goes
std::string doomed;

int vanishafter(const std::string& path, bool writing)
{
    if (!writing && fs::path(path).filename() == doomed && --vanishing == 0)
        ::unlink(path.c_str());
    return 0;
}

int unreadable(const std::string& path, bool writing)
{
    return !writing && fs::path(path).filename() == doomed ? EACCES : 0;
}

TEST_F(CombinerFaults, InputsThatAreNoReadableFiles)
{
    alarm(60);  // a hang on a FIFO fails the test instead of stalling the run
    enum kind { directory, fifo, refused, vanishes };
    struct icase {
        const char* name;
        const char* file;
        kind k;
        std::string text;  // at column 5, row 5
    };
    const icase cases[] = {
        {"profile is a directory", "P.PRO", directory, "Can't find P.PRO in this directory"},
        {"profile is a FIFO", "P.PRO", fifo, "Can't find P.PRO in this directory"},
        {"profile unreadable", "P.PRO", refused, "Can't find P.PRO in this directory"},
        {"profile vanishes", "P.PRO", vanishes, "Can't find P.PRO in this directory"},
        {"first data is a directory", "A.DTA", directory, "Can't find first data file. Press a key"},
        {"first data is a FIFO", "A.DTA", fifo, "Can't find first data file. Press a key"},
        {"first data unreadable", "A.DTA", refused, "Can't find first data file. Press a key"},
        {"first data vanishes", "A.DTA", vanishes, "Can't find first data file. Press a key"},
        {"second data is a FIFO", "B.DTA", fifo, "Can't find second data file. Press a key"},
        {"second data vanishes", "B.DTA", vanishes, "Can't find second data file. Press a key"},
    };
    for (int page : {0, 1}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", page " + std::to_string(page));
            SetUp();
            stub("voxtal.exe");
            put("combined.dta", "OLD");
            put("voxtal.def", page == 1 ? handoff : reset);
            doomed = c.file;
            if (c.k == directory || c.k == fifo) {
                fs::remove(c.file);
                if (c.k == directory)
                    fs::create_directory(c.file);
                else
                    mkfifo(c.file, 0666);
            }
            vanishing = 1;
            setopenhook(c.k == refused ? unreadable : c.k == vanishes ? vanishafter : nullptr);
            auto before = without(snapshot(), {"combined.pro", "voxtal.def"});
            if (c.k == vanishes)
                before.erase(c.file);
            std::string keys = std::string(page == 1 ? "" : "\r") + "p\ra\rb\ry";
            auto end = run([] { vxtladd(); }, keys);
            EXPECT_TRUE(end.inputended);
            EXPECT_TRUE(rowis(5, 5, c.text, greyonblue)) << rowtext(5);
            EXPECT_EQ(without(snapshot(), {"combined.pro", "voxtal.def"}), before);
            EXPECT_FALSE(exists("combined.pro"));
            EXPECT_EQ(get("voxtal.def"), page == 1 ? handoff : reset);
            setopenhook(nullptr);
        }
    }
    setopenhook(nullptr);

    // A settings file that is a directory or a FIFO reads as none: the
    // drive dialog comes, and it is left as it was by the reset exit.
    for (bool isdir : {true, false}) {
        SCOPED_TRACE(isdir ? "voxtal.def a directory" : "voxtal.def a FIFO");
        SetUp();
        if (isdir)
            fs::create_directory("voxtal.def");
        else
            mkfifo("voxtal.def", 0666);
        auto before = snapshot();
        auto end = run([] { vxtladd(); }, "\r\r");
        EXPECT_FALSE(end.inputended) << "the empty profile answer ends the run";
        EXPECT_EQ(snapshot(), before);
    }

    // An unreadable one reads as none too: the Enter goes to the drive
    // dialog, and the profile dialog then waits.
    SetUp();
    put("voxtal.def", handoff);
    doomed = "voxtal.def";
    setopenhook(unreadable);
    auto end = run([] { vxtladd(); }, "\r");
    setopenhook(nullptr);
    EXPECT_TRUE(end.inputended);
    EXPECT_TRUE(cellsare(37, 7, "PROFILE", yellowonblue));
    EXPECT_EQ(get("voxtal.def"), handoff);
    alarm(0);
    injected(std::size(cases) * 2 + 3);
}

// The exit rule after a failed open, checked end to end: the message's key
// leads to the hand-off when the page is 1.
TEST_F(CombinerFaults, AVanishedInputTakesTheExitRule)
{
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        SetUp();
        stub("voxtal.exe");
        put("voxtal.def", page == 1 ? handoff : reset);
        doomed = "A.DTA";
        vanishing = 1;
        setopenhook(vanishafter);
        auto end = run([] { vxtladd(); }, std::string(page == 1 ? "" : "\r") + "p\ra\rb\ry ");
        setopenhook(nullptr);
        EXPECT_FALSE(end.inputended);
        EXPECT_EQ(startedprog(), page == 1 ? "voxtal.exe" : "");
        EXPECT_EQ(get("voxtal.def"), page == 1 ? handoff : reset);
        EXPECT_FALSE(exists("combined.dta"));
        EXPECT_FALSE(exists("temps.dta"));
    }
    injected(2);
}

// Each input is opened once and read once: a profile put in the place of
// the one read, at any later opening by its name, never reaches
// combined.pro, whose duplicate is the profile the counts came from; and
// a data file swapped after its header pass is not merged.
int swaps = 0;
int swapin(const std::string& path, bool writing)
{
    std::string leaf = fs::path(path).filename();
    if (!writing && (leaf == "P.PRO" || leaf == "A.DTA" || leaf == "B.DTA") && ++swaps > 3)
        fs::copy_file("SECRET.TXT", path, fs::copy_options::overwrite_existing);
    return 0;
}

TEST_F(CombinerFaults, AnInputSwappedAfterItsOpeningIsNotRead)
{
    std::string pro = get("P.PRO");
    run([] { vxtladd(); }, "\rp\ra\rb\ry ");
    std::string sums = get("combined.dta");
    fs::remove("combined.dta");
    fs::remove("combined.pro");
    put("SECRET.TXT", "1,1,private words\r\nq,0\r\nh\r\nh\r\nh\r\n");
    swaps = 0;
    setopenhook(swapin);
    auto end = run([] { vxtladd(); }, "\rp\ra\rb\ry ");
    setopenhook(nullptr);
    EXPECT_FALSE(end.inputended);
    EXPECT_EQ(swaps, 3) << "each input opened once";
    EXPECT_EQ(get("combined.pro"), pro);
    EXPECT_EQ(get("combined.dta"), sums);
    injected(1);
}

// Unreadable for real: the run as an unprivileged user (root reads
// everything, so a root run switches to nobody first).
TEST_F(CombinerFaults, AnUnreadableProfileForAnUnprivilegedUser)
{
    fs::permissions(dir, fs::perms::all);
    for (const char* f : {"P.PRO", "A.DTA", "B.DTA", "E.DTA", "S.DTA"})
        fs::permissions(f, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions("P.PRO", fs::perms::none);
    auto before = snapshot();
    auto r = combineunprivileged();
    if (WIFEXITED(r.status) && WEXITSTATUS(r.status) == 77)
        GTEST_SKIP() << "cannot switch to an unprivileged user";
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    EXPECT_NE(r.screen.find("Can't find P.PRO in this directory"), std::string::npos) << r.screen;
    EXPECT_EQ(snapshot(), before);
    injected(1);
}

// An output another user owns, with write permission for its owner only:
// for an unprivileged user the run is refused with the write failure before
// any work, and both outputs stay as they were (the directory would let the
// user replace them).
TEST_F(CombinerFaults, AnOutputTheUserMayNotWriteIsKept)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: only root can run the combine as a user other than the outputs' owner";
    fs::permissions(dir, fs::perms::all);
    for (const char* f : {"P.PRO", "A.DTA", "B.DTA"})
        fs::permissions(f, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    put("combined.pro", "2,3,Earlier\r\n");
    put("combined.dta", "7,2,0,11,3\r\n");
    fs::permissions("combined.dta", static_cast<fs::perms>(0644));
    auto before = snapshot();
    auto r = combineunprivileged();
    if (WIFEXITED(r.status) && WEXITSTATUS(r.status) == 77)
        GTEST_SKIP() << "cannot switch to an unprivileged user";
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    EXPECT_NE(r.screen.find("Error in writing file to drive"), std::string::npos) << r.screen;
    EXPECT_EQ(snapshot(), before);
    injected(1);
}

// The hand-off starts voxtal.exe from the current directory only: one on
// PATH is never run, one in the directory is.
TEST_F(CombinerFaults, TheHandOffNeverSearchesPath)
{
    fs::create_directory("bin");
    const std::string starter = "#!/bin/sh\necho started >" + here() + "/started\n";
    for (const char* n : {"bin/voxtal.exe", "bin/VOXTAL.EXE"}) {
        put(n, starter);
        fs::permissions(n, fs::perms::owner_all);
    }
    for (bool incwd : {false, true}) {
        SCOPED_TRACE(incwd ? "voxtal.exe in the directory" : "voxtal.exe on PATH only");
        fs::remove("started");
        put("voxtal.def", handoff);
        if (incwd) {
            put("voxtal.exe", starter);
            fs::permissions("voxtal.exe", fs::perms::owner_all);
        }
        proc p(vxtladdbin, here(), {"PATH=" + here() + "/bin:/usr/bin:/bin"}, false);
        p.type("p\ra\rb\ry  ");
        p.closekeys();
        ASSERT_TRUE(p.waitend());
        EXPECT_EQ(exists("started"), incwd);
        EXPECT_EQ(get("voxtal.def"), incwd ? handoff : reset);
    }
}

}  // namespace
