// VXTLADD, the data-file combiner: on the screens without arguments, from
// the command line with a profile and data files.
#include "combiner/batch.h"
#include "combiner/combmain.h"
#include "combiner/vxtlargs.h"
#include "dos/files/pathwalk.h"
#include "dos/processes/failnote.h"
#include "dos/processes/process.h"
#include "dos/processes/progargs.h"
#include "dos/terminal/terminal.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    opennulls();
    cmdline line = progargs(argc, argv, vxtladdprog);
    if (line.opts.empty()) {
        // Operands alone name no profile: nothing to combine them with.
        if (std::string extra = extraoperand(line, 0); !extra.empty())
            usageerror(vxtladdprog, extra);
        coninit();
        vxtladd();
    }
    batchrun run;
    bool check = false, hasprofile = false, hasdir = false;
    for (const optgiven& o : line.opts) {
        if (o.opt == &vxtladdopts[0]) {
            run.profile = o.arg.c_str();
            hasprofile = true;
        } else if (o.opt == &vxtladdopts[1]) {
            run.outdir = o.arg;
            hasdir = true;
        } else if (o.opt == &vxtladdopts[2]) {
            check = true;
        } else {
            run.verbose = true;
        }
    }
    if (!hasprofile)
        usageerror(vxtladdprog, "missing profile: name it with -p PROFILE");
    if (check && hasdir)
        usageerror(vxtladdprog, "--check writes nothing: no -o with it");
    std::vector<const char*> data;
    for (const std::string& s : line.operands)
        data.push_back(s.c_str());
    if (check && data.empty())
        usageerror(vxtladdprog, "missing data file after '" + std::string(run.profile) + "'");
    if (!check && data.size() < 2)
        usageerror(vxtladdprog, data.empty() ? "missing data files: at least two to combine"
                                             : "missing data file: at least two to combine");
    run.data = data;
    // The outputs go in by their names: no other user may make DIR lead
    // elsewhere.
    if (std::string why = hasdir ? unsafedir(run.outdir) : std::string(); !why.empty()) {
        failnote(why + ", so nothing is written into " + std::string(run.outdir), {}, std::string_view());
        writenotes();
        return 1;
    }
    return check ? batchcheck(run) : batchcombine(run);
}
