// Writes the bash completion of vxtladd and voxtal-install: the shell
// functions of voxtal.bash, then each command's options as its option table
// (the one the program reads its arguments by) has them, so the completion
// offers every option the program takes and no other.
// Usage: complgen FUNCTIONS OUT
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "combiner/vxtlargs.h"
#include "dos/processes/progargs.h"
#include "installer/instargs.h"

namespace {

// A word for the shell, in single quotes.
std::string quoted(std::string_view s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// _NAME, the completion function, and the line that binds it to NAME:
// the operands' names (or - for none), then each option's words, with
// =WHAT after one that takes an argument.
std::string bind(const progdef& prog)
{
    std::string fn = "_" + std::string(prog.name);
    for (char& c : fn)
        if (c == '-')
            c = '_';
    std::string line = fn + "() { _voxtal_complete " + (prog.operands ? quoted(prog.names) : "-");
    for (const progopt& o : alloptions(prog)) {
        std::string what = o.hasarg ? "=" + std::string(o.names) : "";
        if (o.shortname)
            line += " " + quoted(std::string{'-', o.shortname} + what);
        if (!o.longname.empty())
            line += " " + quoted("--" + std::string(o.longname) + what);
    }
    return line + "; }\ncomplete -o filenames -F " + fn + " " + std::string(prog.name) + "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: complgen FUNCTIONS OUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream functions;
    functions << in.rdbuf();
    std::ofstream out(argv[2], std::ios::trunc);
    out << functions.str() << "\n# Each command's options, from its option table.\n"
        << bind(vxtladdprog) << bind(voxinstprog);
    out.close();
    if (!in.is_open() || !out) {
        std::cerr << "complgen: " << argv[1] << " to " << argv[2] << ": failed\n";
        return 1;
    }
    return 0;
}
