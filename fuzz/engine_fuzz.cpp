// The combine engine on any profile and data file contents, through the
// code the program runs, in a scratch directory. Whatever the input, the
// inputs stay as they were, and combined.dta is either the old file or a
// complete data file: a header of five numbers and lines of two, each
// within 16 bits.
//
// Input: one byte of flags, two bytes each for the lengths of the profile
// and the first data file, then the three texts.
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "combiner/combine.h"
#include "dos/files/textfile.h"
#include "dos/processes/processseams.h"
#include "dos/terminal/keyboard.h"
#include "dos/terminal/terminalseams.h"
#include "fuzz/fuzzdir.h"
#include "testkit/files.h"

namespace {

using testkit::readfile;
using testkit::writefile;

bool fits(const std::string& num)
{
    long v = std::strtol(num.c_str(), nullptr, 10);
    return num.size() <= 6 && v >= -32768 && v <= 32767;
}

bool validdata(const std::string& s)
{
    static const std::regex header("(-?[0-9]+),(-?[0-9]+),(-?[0-9]+),(-?[0-9]+),(-?[0-9]+)\r\n");
    static const std::regex body("(-?[0-9]+),(-?[0-9]+)\r\n");
    std::size_t eol = s.find('\n');
    if (eol == std::string::npos)
        return false;
    std::smatch m;
    std::string first = s.substr(0, eol + 1);
    if (!std::regex_match(first, m, header))
        return false;
    for (std::size_t i = 1; i <= 5; ++i)
        if (!fits(m[i].str()))
            return false;
    for (std::size_t at = eol + 1; at < s.size();) {
        std::size_t e = s.find('\n', at);
        if (e == std::string::npos)
            return false;
        std::string line = s.substr(at, e + 1 - at);
        if (!std::regex_match(line, m, body) || !fits(m[1].str()) || !fits(m[2].str()))
            return false;
        at = e + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    fuzzdir();
    fuzzclean();
    memconsole();
    runinprocess();
    unsigned flags = data[0];
    std::size_t rest = size - 5;
    std::size_t lp = (data[1] | data[2] << 8) % (rest + 1);
    std::size_t l1 = (data[3] | data[4] << 8) % (rest - lp + 1);
    const char* p = reinterpret_cast<const char*>(data + 5);
    std::string pro(p, lp), d1(p + lp, l1), d2(p + lp + l1, rest - lp - l1);

    // The inputs may bear the outputs' names.
    std::string pname = flags & 1 ? "COMBINED.PRO" : "DEMO.PRO";
    std::string n1 = flags & 2 ? "TEMPS.DTA" : "ONE.DTA";
    std::string n2 = flags & 4 ? "COMBINED.DTA" : "TWO.DTA";
    std::string old = "1,0,0,0,0\r\n9,9\r\n";
    writefile(pname == "COMBINED.PRO" ? "combined.pro" : "demo.pro", pro);
    writefile(n1 == "TEMPS.DTA" ? "temps.dta" : "one.dta", d1);
    writefile(n2 == "COMBINED.DTA" ? "combined.dta" : "two.dta", d2);
    if (n2 != "COMBINED.DTA")
        writefile("combined.dta", old);
    else
        old = d2;

    setkeys(std::vector<int>(4, 13));
    bool returned = false;
    try {
        combine(pname, n1, n2, static_cast<int16_t>(flags & 8 ? 1 : 0), "");
        returned = true;
    } catch (const programend&) {
    }
    tcloseall();

    if (readfile(pname == "COMBINED.PRO" ? "combined.pro" : "demo.pro") != pro)
        std::abort();
    if (readfile(n1 == "TEMPS.DTA" ? "temps.dta" : "one.dta") != d1)
        std::abort();
    std::string out = readfile("combined.dta");
    if (returned ? !validdata(out) : out != old)
        std::abort();
    if (n2 != "COMBINED.DTA" && readfile("two.dta") != d2)
        std::abort();
    return 0;
}
