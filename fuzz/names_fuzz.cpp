// Typed names and DOS paths. Keys from the input go to the combiner's
// drive and name dialogs; what a dialog hands back must be a name the
// engine can take. The same bytes as a DOS name must map into the
// directory it is relative to, or with a drive letter (or a leading
// backslash in a directory on a drive) into that drive's directory and
// never above it (nothing for a drive that isn't there),
// with no DOS separators left.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "combiner/combmain.h"
#include "dos/files/dosname.h"
#include "dos/files/drives.h"
#include "dos/files/textfile.h"
#include "dos/processes/processseams.h"
#include "dos/terminal/keyboard.h"
#include "dos/terminal/terminalseams.h"
#include "fuzz/fuzzdir.h"

namespace {

bool haslower(std::string_view s) { return s.find_first_of("abcdefghijklmnopqrstuvwxyz") != s.npos; }

void checkname(const std::string& name, std::string_view ext)
{
    if (name.empty() || name.size() > 12 || name[0] == ' ' || haslower(name) || name.find(ext) == name.npos)
        std::abort();
}

// Drive A is a directory of the scratch directory, B has none, C is the
// home directory, the others whatever the environment says.
void drives()
{
    static const bool once = [] {
        std::string a = fuzzdir() + "/floppy";
        mkdir(a.c_str(), 0700);
        setenv("VOXTAL_DRIVE_A", a.c_str(), 1);
        unsetenv("VOXTAL_DRIVE_B");
        unsetenv("VOXTAL_DRIVE_C");
        return true;
    }();
    (void)once;
}

void checkpath(std::string_view dosname)
{
    const std::string base = fuzzdir();
    std::string p = hostpath(dosname, base);
    char d = drvletter(dosname);
    // A leading backslash without a letter is the root of base's drive.
    char on = d ? d : dosname.starts_with('\\') || dosname.starts_with('/') ? drvholding(base) : 0;
    std::string top = on ? drvroot(on) : base;
    if (top.empty()) {
        if (!p.empty())
            std::abort();
        return;
    }
    if (p.compare(0, top.size(), top) != 0 || p.find('\\') != p.npos || p.find("//") != p.npos)
        std::abort();
    // On a drive no component leads back up, above its directory.
    if (on && (p.find("/../") != p.npos || p.ends_with("/..") || p.find("/./") != p.npos || p.ends_with("/.")))
        std::abort();
}

// Runs a dialog on the keys; the text it returned, or nothing when it
// ended the program.
template <class F>
bool dialog(std::string_view keys, F f, std::string* out)
{
    memconsole();
    runinprocess();
    setkeys({});
    addkeys(keys);
    try {
        *out = f();
        return true;
    } catch (const programend&) {
        tcloseall();
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzzdir();
    drives();
    std::string_view keys(reinterpret_cast<const char*>(data), size);
    std::string got;
    if (dialog(keys, getdrv, &got) && (got.size() > 30 || haslower(got) || (!got.empty() && got[0] == ' ')))
        std::abort();
    if (dialog(keys, getpronme, &got))
        checkname(got, ".PRO");
    if (dialog(
            keys, [] { return getinfil(0); }, &got))
        checkname(got, ".DTA");
    checkpath(keys);
    return 0;
}
