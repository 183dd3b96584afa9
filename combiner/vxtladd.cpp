// VXTLADD, the data-file combiner: on the screens without arguments, from
// the command line with a profile and data files.
#include "combiner/batch.h"
#include "combiner/combmain.h"
#include "dos/failnote.h"
#include "dos/pathwalk.h"
#include "dos/process.h"
#include "dos/progargs.h"
#include "dos/terminal.h"

#include <string>
#include <vector>

namespace {

constexpr char usage[] =
    "Usage: vxtladd\n"
    "  or:  vxtladd [-v] [-o DIR] -p PROFILE DATA1 DATA2 [DATA3 ...]\n"
    "  or:  vxtladd --check [-v] -p PROFILE DATA...\n"
    "  or:  vxtladd --help | --version\n"
    "Combines tally data files (.DTA) made with one profile (.PRO) into\n"
    "combined.pro and combined.dta. Without arguments the names are asked for\n"
    "on the screen, two data files in the current directory; Esc ends the\n"
    "program. A failure shown on the screen is also written to standard error\n"
    "at the end.\n"
    "With a profile and data files, combines them without the screens, as\n"
    "combining them two at a time from the left would, in one pass: status 0,\n"
    "or 1 with one line per problem on standard error, the old pair kept.\n"
    "\n"
    "  -p, --profile=PROFILE   the profile the data files were made with\n"
    "  -o, --output-dir=DIR    write combined.pro and combined.dta into DIR\n"
    "                          (default: the current directory)\n"
    "      --check             report every problem of each data file, write\n"
    "                          nothing\n"
    "  -v, --verbose           say what was combined (or checked)\n"
    "  -h, --help              show this help and end\n"
    "      --version           show the name and version and end\n"
    "\n"
    "See vxtladd(1).\n";

constexpr progopt opts[] = {
    {'p', "profile", true},
    {'o', "output-dir", true},
    {0, "check", false},
    {'v', "verbose", false},
};

constexpr progdef prog{"vxtladd", usage, opts};

}  // namespace

int main(int argc, char** argv)
{
    opennulls();
    cmdline line = progargs(argc, argv, prog);
    if (line.opts.empty()) {
        // Operands alone name no profile: nothing to combine them with.
        if (std::string extra = extraoperand(line, 0); !extra.empty())
            usageerror(prog, extra);
        coninit();
        vxtladd();
    }
    batchrun run;
    bool check = false, hasprofile = false, hasdir = false;
    for (const optgiven& o : line.opts) {
        if (o.opt == &opts[0]) {
            run.profile = o.arg.c_str();
            hasprofile = true;
        } else if (o.opt == &opts[1]) {
            run.outdir = o.arg;
            hasdir = true;
        } else if (o.opt == &opts[2]) {
            check = true;
        } else {
            run.verbose = true;
        }
    }
    if (!hasprofile)
        usageerror(prog, "missing profile: name it with -p PROFILE");
    if (check && hasdir)
        usageerror(prog, "--check writes nothing: no -o with it");
    std::vector<const char*> data;
    for (const std::string& s : line.operands)
        data.push_back(s.c_str());
    if (check && data.empty())
        usageerror(prog, "missing data file after '" + std::string(run.profile) + "'");
    if (!check && data.size() < 2)
        usageerror(prog, data.empty() ? "missing data files: at least two to combine"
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
