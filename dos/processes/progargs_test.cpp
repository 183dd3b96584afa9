// The command line by GNU's rules, on a table of options like the batch
// combiner's: short and long forms, options with arguments in every
// spelling, clusters, "--", operands anywhere, and the coreutils' words for
// each usage error.
#include "dos/processes/progargs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The names are chosen to collide: "--pro" fits both profile and progress, and "--v" fits verbose
// and the built-in version. Two entries have no short letter.
constexpr progopt opts[] = {
    {'o', "output-dir", true}, {'p', "profile", true}, {0, "check", false},
    {'v', "verbose", false},   {0, "progress", false},
};
constexpr progdef prog{"vxtladd", "usage\n", opts};

// The options as "name=arg" (or the short letter when there is no long
// name), then "|" and the operands, each followed by a space.
std::string shown(const argsread& r)
{
    // "-vpX a" is shown as "verbose profile=X | a", and an empty reading as just "|".
    std::string s;
    for (const optgiven& o : r.line.opts)
        s += std::string(o.opt->longname) + (o.opt->hasarg ? "=" + o.arg : "") + " ";
    s += "|";
    for (const std::string& w : r.line.operands)
        s += " " + w;
    return s;
}

// The words as a case's trace shows them.
std::string joined(const std::vector<std::string>& words)
{
    std::string all;
    for (const auto& w : words)
        all += w + " ";
    return all;
}

// Reads the words as a main would get them, with the program's name at index 0. The result may
// outlive words and argv, since arguments and operands are copied into it and the option pointers
// lead into the static table.
argsread read(std::vector<std::string> words)
{
    words.insert(words.begin(), "vxtladd");
    // Pointers are collected only after the insert, which may move the strings.
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    // The closing null matches a real argv and is not counted in argc.
    argv.push_back(nullptr);
    return readargs(static_cast<int>(words.size()), argv.data(), prog);
}

// The less obvious cases turn on who takes a word. In "-vp -v" the p ends its cluster and takes
// "-v" as its argument. In "-p -- a" the "--" is p's argument and does not end the options. In "-v
// -- --" only the first "--" ends them, and the second is an operand.
TEST(ProgArgs, OptionsAndOperandsByGnuRules)
{
    struct {
        std::vector<std::string> words;
        std::string want;
    } cases[] = {
        {{}, "|"},
        {{"-p", "s.pro", "a", "b"}, "profile=s.pro | a b"},
        {{"-ps.pro", "a"}, "profile=s.pro | a"},
        {{"--profile=s.pro", "a"}, "profile=s.pro | a"},
        {{"--profile", "s.pro", "a"}, "profile=s.pro | a"},
        {{"--prof=s.pro"}, "profile=s.pro |"},
        {{"a", "-o", "out", "b", "--check"}, "output-dir=out check | a b"},
        {{"-vpX", "a"}, "verbose profile=X | a"},
        {{"-vp", "-v"}, "verbose profile=-v |"},
        {{"-p", "--", "a"}, "profile=-- | a"},
        {{"--", "-v", "--help", "a"}, "| -v --help a"},
        {{"-", "a"}, "| - a"},
        {{"-v", "--", "--"}, "verbose | --"},
        {{"--verb", "--ch"}, "verbose check |"},
    };
    for (const auto& c : cases) {
        argsread r = read(c.words);
        SCOPED_TRACE(joined(c.words));
        EXPECT_EQ(r.end, argsend::run) << r.complaint;
        EXPECT_EQ(shown(r), c.want);
    }
}

// The first option that stops the reading decides: "--version --help" gives version, and "--help
// --bogus" never gets as far as the unknown option. After "-p" or "--", the word "--help" is plain
// data, so those readings run.
TEST(ProgArgs, HelpAndVersionWhereverTheyStand)
{
    struct {
        std::vector<std::string> words;
        argsend want;
    } cases[] = {
        {{"--help"}, argsend::help},
        {{"-h"}, argsend::help},
        {{"a", "b", "--help"}, argsend::help},
        {{"-vh"}, argsend::help},
        {{"--he"}, argsend::help},
        {{"--version", "--help"}, argsend::version},
        {{"x", "--vers"}, argsend::version},
        {{"--help", "--bogus"}, argsend::help},
        {{"-p", "--help"}, argsend::run},  // the profile's name
        {{"--", "--help"}, argsend::run},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.words));
        argsread r = read(c.words);
        EXPECT_EQ(r.end, c.want) << r.complaint;
        // "-vh" has already recorded -v when the h stops it, so this checks that the partial line
        // was emptied.
        if (r.end != argsend::run) {
            EXPECT_TRUE(r.line.opts.empty() && r.line.operands.empty());
        }
    }
}

// An unrecognized option is quoted as the whole word, "=1" included, while an ambiguous one is
// quoted by name alone, with the candidates in table order and the built-in ones last. "--help=1"
// is refused before help can act.
TEST(ProgArgs, UsageErrorsInTheCoreutilsWords)
{
    struct {
        std::vector<std::string> words;
        std::string want;
    } cases[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"--bogus=1"}, "unrecognized option '--bogus=1'"},
        {{"--HELP"}, "unrecognized option '--HELP'"},
        {{"-x"}, "invalid option -- 'x'"},
        {{"-vx", "--help"}, "invalid option -- 'x'"},
        {{"--bogus", "--help"}, "unrecognized option '--bogus'"},
        {{"-p"}, "option requires an argument -- 'p'"},
        {{"a", "--profile"}, "option '--profile' requires an argument"},
        {{"--profile="}, "invalid argument '' for '--profile'"},
        {{"-p", "", "a"}, "invalid argument '' for '--profile'"},
        {{"--prof", "", "--help"}, "invalid argument '' for '--profile'"},
        {{"--check=yes"}, "option '--check' doesn't allow an argument"},
        {{"--help=1"}, "option '--help' doesn't allow an argument"},
        {{"--pro"}, "option '--pro' is ambiguous; possibilities: '--profile' '--progress'"},
        {{"--v"}, "option '--v' is ambiguous; possibilities: '--verbose' '--version'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.words));
        argsread r = read(c.words);
        EXPECT_EQ(r.end, argsend::usage);
        // The full text is compared, so any change of wording or quoting in the parser shows up
        // here.
        EXPECT_EQ(r.complaint, c.want);
    }
}

TEST(ProgArgs, ExtraOperands)
{
    // Three operands against a limit of 3 is the boundary that still passes; a limit of 0 must
    // name the very first.
    cmdline line{{}, {"a", "b", "c"}};
    EXPECT_EQ(extraoperand(line, 3), "");
    EXPECT_EQ(extraoperand(line, 2), "extra operand 'c'");
    EXPECT_EQ(extraoperand(line, 0), "extra operand 'a'");
}

}  // namespace
