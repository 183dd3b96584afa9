// The layers below the terminal say when the program blocks, ends or
// starts another program, each with its reason, and nothing else of the
// terminal: a recording hook stands in for it.
#include "dos/shared/blockhook.h"

#include <fcntl.h>

#include <functional>
#include <vector>

#include "dos/files/binfile.h"
#include "dos/files/textfile.h"
#include "dos/processes/process.h"
#include "dos/processes/processseams.h"
#include "dos/processes/progstart.h"
#include "dos/seams/resetseams.h"
#include "dos/terminal/keyboard.h"
#include "dos/terminal/terminalseams.h"
#include "testkit/testdir.h"

namespace {

std::vector<blockon> seen;

// False tells the layers that no terminal is in use.
bool record(blockon what)
{
    seen.push_back(what);
    return false;
}

class Blocks : public InTempDir {
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        resetseams();
        // After resetseams, since memconsole sets the block hook to null when it leaves a terminal
        // and would take record out again.
        setblockhook(record);
        seen.clear();
    }
    void TearDown() override
    {
        // The hook is global: taken out first, it records nothing of the closing and clearing up,
        // and does not outlast the test.
        setblockhook(nullptr);
        tcloseall();
        InTempDir::TearDown();
    }
};

// The cases run in order and build on one another: the b.txt that tcreate makes is renamed to
// c.txt by trename, and tremove then removes it.
TEST_F(Blocks, EachLayerSaysWhyBeforeItBlocks)
{
    using B = blockon;
    put("A.TXT", "a\r\n");
    put("RUN.EXE", "#!/bin/sh\n");
    put("NORUN.EXE", "#!/bin/sh\n");
    // recordexec looks at the execute bits, so this is what lets run.exe start while norun.exe is
    // refused with EACCES.
    std::filesystem::permissions("RUN.EXE", std::filesystem::perms::owner_all);
    struct blockcase {
        const char* name;
        std::function<void()> f;
        std::vector<B> want;
    };
    const std::vector<blockcase> cases = {
        {"getch",
         [] {
             setkeys({'x'});
             getch();
         },
         {B::key}},
        {"topen", [] { tclose(topen("a.txt")); }, {B::file}},
        {"tcreate", [] { tclose(tcreate("b.txt")); }, {B::file}},
        {"tcreateunique",
         [] {
             std::string n;
             tclose(tcreateunique(&n));
             // The one B::file wanted is for the making of the file; tdiscard is expected to
             // announce nothing.
             tdiscard(n);
         },
         {B::file}},
        {"trename", [] { trename("b.txt", "c.txt"); }, {B::file}},
        {"tremove", [] { tremove("c.txt"); }, {B::file}},
        {"binopen", [] { binclose(binopen("a.txt", O_RDONLY)); }, {B::file}},
        {"bincreate",
         [] {
             newfile f;
             bincreate("d.bin", &f);
             rollbacknew(&f);
         },
         {B::file}},
        {"endprog",
         [] {
             // throwend, set by runinprocess, throws programend where the process would end, so
             // the case has to catch it.
             try {
                 endprog(2);
             } catch (const programend&) {
             }
         },
         {B::end}},
        {"end of input",
         [] {
             // With no keys left scriptkey returns -1, the end of input: the key wait is announced
             // first, then the program's end.
             setkeys({});
             try {
                 getch();
             } catch (const programend&) {
             }
         },
         {B::key, B::end}},
        {"a start that fails", [] { startprog("norun.exe", "x"); }, {B::start, B::startfailed}},
        {"a start",
         [] {
             // A start that succeeds leaves recordexec by the exception, so startprog never gets
             // to announce startfailed.
             try {
                 startprog("run.exe", "x");
             } catch (const programend&) {
             }
         },
         {B::start}},
        {"no such program: nothing to block on", [] { startprog("none.exe", "x"); }, {}},
    };
    for (const auto& c : cases) {
        seen.clear();
        c.f();
        EXPECT_EQ(seen, c.want) << c.name;
    }
}

}  // namespace
