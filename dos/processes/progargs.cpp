/*
 * Splits argv into options and operands in one pass from left to right, then acts on the outcome.
 * readargs drives the loop and hands option words to readlong or readshort, which look them up in
 * the program's table and the two common entries. They report through the shared reading state:
 * given records an option, stop ends the pass. Both may move the loop's index past a word they
 * took as an argument. Recorded options point into the table, so its storage must outlive the
 * returned command line.
 */
#include "dos/processes/progargs.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dos/processes/failnote.h"
#include "dos/shared/sink.h"
#include "voxtalversion.h"

namespace {

// given recognises help and version by address, not by name, so lookups must hand out references
// to these very objects; a copy would be recorded as an ordinary option.
constexpr progopt help{'h', "help", false};
constexpr progopt version{0, "version", false};

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// Every option a program has: its own, then the two all have.
struct optlist {
    const progdef& prog;
    std::size_t size() const { return prog.opts.size() + 2; }
    const progopt& operator[](std::size_t i) const
    {
        // With five table entries, index 5 is help and index 6 is version.
        return i < prog.opts.size() ? prog.opts[i] : i == prog.opts.size() ? help : version;
    }
};

struct reading {
    argsread res;
    bool done = false;  // help, version or a usage error: nothing more is read

    void stop(argsend e, std::string complaint = {})
    {
        res.end = e;
        res.complaint = std::move(complaint);
        done = true;
    }

    void given(const progopt& o, std::string arg)
    {
        // Every argument names a file or a directory: "" names none.
        if (o.hasarg && arg.empty()) {
            std::string name = o.longname.empty() ? std::string{'-', o.shortname} : "--" + std::string(o.longname);
            stop(argsend::usage, "invalid argument '' for " + quoted(name));
        } else if (&o == &help)
            stop(argsend::help);
        else if (&o == &version)
            stop(argsend::version);
        else
            res.line.opts.push_back({&o, std::move(arg)});
    }
};

// "--name", "--name=arg" or an abbreviation; the argument may be the next
// word, at *i + 1.
void readlong(reading& r, const optlist& all, int argc, const char* const* argv, int* i)
{
    std::string_view word = argv[*i];
    std::string_view body = word.substr(2);
    std::size_t eq = body.find('=');
    // Without "=", eq is npos and the name is the whole body; "--profile=s.pro" gives "profile".
    std::string_view name = body.substr(0, eq);
    const progopt* found = nullptr;
    std::string possible;
    int matches = 0;
    for (std::size_t k = 0; k < all.size(); ++k) {
        const progopt& o = all[k];
        if (o.longname.empty() || !o.longname.starts_with(name))
            continue;
        // An exact name wins even where it is also the start of a longer one, and it discards the
        // prefix matches counted so far.
        if (o.longname == name) {
            found = &o;
            matches = 1;
            break;
        }
        found = &o;
        ++matches;
        possible += " '--" + std::string(o.longname) + "'";
    }
    // Every long name starts with the empty string, so "--=x" would match them all; the test for
    // an empty name makes it unrecognized instead of ambiguous.
    if (matches == 0 || name.empty()) {
        r.stop(argsend::usage, "unrecognized option " + quoted(word));
        return;
    }
    if (matches > 1) {
        r.stop(argsend::usage,
               "option " + quoted(std::string("--") + std::string(name)) + " is ambiguous; possibilities:" + possible);
        return;
    }
    // Complaints from here on spell the option in full, even when it was abbreviated: "--prof" is
    // reported as '--profile'.
    std::string full = "--" + std::string(found->longname);
    if (!found->hasarg) {
        if (eq != std::string_view::npos)
            r.stop(argsend::usage, "option " + quoted(full) + " doesn't allow an argument");
        else
            r.given(*found, {});
        return;
    }
    if (eq != std::string_view::npos) {
        r.given(*found, std::string(body.substr(eq + 1)));
    } else if (*i + 1 < argc) {
        // The next word is taken whatever it looks like, so "--profile --help" names a profile
        // called "--help". Moving *i keeps readargs from reading that word again.
        r.given(*found, argv[++*i]);
    } else {
        r.stop(argsend::usage, "option " + quoted(full) + " requires an argument");
    }
}

// A cluster of short options, "-abc"; an option that takes an argument
// takes the rest of the word or the next word.
void readshort(reading& r, const optlist& all, int argc, const char* const* argv, int* i)
{
    std::string_view word = argv[*i];
    // The test of done ends the cluster as soon as an option stops the reading: in "-hx" the x is
    // never looked up.
    for (std::size_t at = 1; at < word.size() && !r.done; ++at) {
        char c = word[at];
        const progopt* found = nullptr;
        // Entries without a short letter hold 0, which no character of an argv word can equal, so
        // they never match here.
        for (std::size_t k = 0; k < all.size() && !found; ++k)
            if (all[k].shortname == c)
                found = &all[k];
        if (!found) {
            r.stop(argsend::usage, "invalid option -- " + quoted(std::string_view(&c, 1)));
            return;
        }
        if (!found->hasarg) {
            r.given(*found, {});
            continue;
        }
        if (at + 1 < word.size())
            r.given(*found, std::string(word.substr(at + 1)));
        else if (*i + 1 < argc)
            r.given(*found, argv[++*i]);
        else
            r.stop(argsend::usage, "option requires an argument -- " + quoted(std::string_view(&c, 1)));
        // The argument used up the rest of the word, so the cluster ends here: in "-vpX" the X is
        // p's argument, not an option.
        return;
    }
}

bool writeout(std::string_view s) { return writeall(STDOUT_FILENO, s.data(), s.size()); }

}  // namespace

std::vector<progopt> alloptions(const progdef& prog)
{
    optlist all{prog};
    std::vector<progopt> res;
    for (std::size_t k = 0; k < all.size(); ++k)
        res.push_back(all[k]);
    return res;
}

argsread readargs(int argc, const char* const* argv, const progdef& prog)
{
    reading r;
    optlist all{prog};
    bool optsended = false;
    for (int i = 1; i < argc && !r.done; ++i) {
        std::string_view word = argv[i];
        if (optsended || word.size() < 2 || word[0] != '-')
            r.res.line.operands.emplace_back(word);
        else if (word == "--")
            optsended = true;
        else if (word[1] == '-')
            readlong(r, all, argc, argv, &i);
        else
            readshort(r, all, argc, argv, &i);
    }
    // Options and operands read before the stop are dropped, so a caller never sees half a command
    // line.
    if (r.done)
        r.res.line = cmdline{};
    return r.res;
}

cmdline progargs(int argc, const char* const* argv, const progdef& prog)
{
    setnotename(prog.name);
    argsread r = readargs(argc, argv, prog);
    std::string text;
    switch (r.end) {
        case argsend::run:
            return r.line;
        case argsend::usage:
            // Does not return, so control never runs on into the help case.
            usageerror(prog, r.complaint);
        case argsend::help:
            text = prog.usage;
            break;
        case argsend::version:
            text = std::string(prog.name) + " (VOXTAL companion programs) " VOXTAL_VERSION "\n";
            break;
    }
    // Cleared so that a failed write which sets no errno is reported without a stale cause.
    errno = 0;
    if (!writeout(text)) {
        int err = errno;
        std::string msg = std::string(prog.name) + ": write error";
        if (err != 0)
            msg += std::string(": ") + std::strerror(err);
        msg += '\n';
        writeall(STDERR_FILENO, msg.data(), msg.size());
        std::exit(1);
    }
    std::exit(0);
}

void usageerror(const progdef& prog, std::string_view complaint)
{
    std::string msg = std::string(prog.name) + ": " + std::string(complaint) + "\nTry '" + std::string(prog.name) +
                      " --help' for more information.\n";
    writeall(STDERR_FILENO, msg.data(), msg.size());
    std::exit(2);
}

std::string extraoperand(const cmdline& line, std::size_t max)
{
    if (line.operands.size() <= max)
        return {};
    // Operands count from 0, so index max is the first one too many.
    return "extra operand " + quoted(line.operands[max]);
}
