// The settings-file reader on any bytes, of any length. The path it hands
// back must fit its buffer and the page must come from one character; a
// record the combiner writes must read back as written.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "combiner/settings.h"
#include "dos/files/textfile.h"
#include "dos/terminal/terminalseams.h"
#include "fuzz/fuzzdir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzzdir();
    memconsole();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream("voxtal.def", std::ios::binary | std::ios::trunc) << bytes;

    textbuf<31> dfds;
    int16_t skippge = -1;
    readinfo(dfds, skippge);
    if (dfds.len > 29 || dfds.s[dfds.len] != 0 || skippge < -128 - 48 || skippge > 255 - 48)
        std::abort();
    tcloseall();

    // A path of up to 24 characters without quotes, Ctrl-Z or carriage
    // returns is written and read back whole, with the hand-off page.
    std::string path;
    for (char c : bytes.substr(0, 24))
        if (c != '"' && c != 26 && c != '\r')
            path += c;
    if (!writeinfo(path, 11))
        std::abort();
    readinfo(dfds, skippge);
    if (dfds.view() != path || skippge != 1)
        std::abort();
    tcloseall();
    return 0;
}
