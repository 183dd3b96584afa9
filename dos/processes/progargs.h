// The command line, read by GNU's rules as the coreutils read it, with one
// table of options per program. --help (-h) and --version are every
// program's; the table adds the rest.
//
// - Options and operands may come in any order; "--" ends the options, and
//   "-" alone is an operand.
// - Short options cluster ("-cv"); one that takes an argument takes the
//   rest of its word or else the next word ("-pX", "-p X").
// - A long option may be abbreviated to any prefix that names one option;
//   its argument follows "=" or is the next word ("--profile=X",
//   "--profile X").
// - An option's argument names a file or a directory, so an empty one
//   ("--profile=", "-p ''") is a usage error.
// - Options act in order: the first --help or --version prints to standard
//   output and ends the program, wherever it stands; a faulty option met
//   before it is a usage error.
//
// A usage error is one line on standard error in the coreutils' words, then
// "Try 'NAME --help' for more information.", and status 2. Nothing here
// touches the terminal: it is read before the console starts.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// What an argument or an operand names, for the shell's completion
// (completion/): "/" a directory, else the extension of the files it
// names, in any case (".PRO"); empty: any file.
struct progopt {
    char shortname;             // 0: none
    std::string_view longname;  // without the dashes; empty: none
    bool hasarg;
    std::string_view names = {};  // what the argument names
};

struct progdef {
    std::string_view name;          // as --version and every message spell it
    std::string_view usage;         // what --help prints
    std::span<const progopt> opts;  // besides --help, -h and --version
    bool operands = false;          // whether the program takes any
    std::string_view names = {};    // what the operands name
};

// Every option of the program in the order the parser tries them: the
// table's, then --help (-h) and --version.
std::vector<progopt> alloptions(const progdef& prog);

// One option as given: its table entry and its argument (empty without).
struct optgiven {
    const progopt* opt;
    std::string arg;
};

struct cmdline {
    std::vector<optgiven> opts;
    std::vector<std::string> operands;
};

// What reading the arguments came to, without acting on it: the result is
// the command line (run), or what to print: the usage (help), the version
// line (version) or the one-line complaint (usage, without the program's
// name and the line after it).
enum class argsend { run, help, version, usage };
struct argsread {
    argsend end = argsend::run;
    cmdline line;
    std::string complaint;
};
argsread readargs(int argc, const char* const* argv, const progdef& prog);

// Reads the arguments and acts: --help and --version print and end the
// program (status 0, or 1 with a message on standard error when standard
// output does not take it), a usage error ends it with status 2. Otherwise
// returns the command line; no arguments at all give an empty one. The
// program's name becomes the one the messages after the screen start with
// (failnote.h).
cmdline progargs(int argc, const char* const* argv, const progdef& prog);

// A usage error the program finds itself (an operand it takes none of, a
// missing one): "NAME: complaint", the Try line, status 2.
[[noreturn]] void usageerror(const progdef& prog, std::string_view complaint);

// The complaint for the first operand a program that takes no more than
// max of them is given beyond that: "extra operand 'x'"; empty when they
// are not too many.
std::string extraoperand(const cmdline& line, std::size_t max);
