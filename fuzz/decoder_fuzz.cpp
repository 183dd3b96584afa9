// The key decoder on any byte stream. The first byte chooses where the
// stream is split, where the reader times out and whether LF is Ctrl+J; the keys must be well
// formed, and without time-outs a split stream must decode exactly as the
// whole one does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>
#include <vector>

#include "dos/terminal/decoder.h"
#include "dos/terminal/keyboard.h"

namespace {

// Extended keys the decoder may produce after a 0: the cursor, editing and
// function keys alone and with Shift, Ctrl or Alt, Alt with a character key,
// Shift+Tab, Ctrl+Tab, Alt+Tab, Alt+Backspace, Alt+Enter and Ctrl-@.
bool knownscan(int s)
{
    static const std::set<int> known = [] {
        std::set<int> k = {
            scanup,        scanctrlup,   scanaltup,    scandown,     scanctrldown, scanaltdown,  scanright,
            scanctrlright, scanaltright, scanleft,     scanctrlleft, scanaltleft,  scanhome,     scanctrlhome,
            scanalthome,   scanend,      scanctrlend,  scanaltend,   scanins,      scanctrlins,  scanaltins,
            scandel,       scanctrldel,  scanaltdel,   scanpgup,     scanctrlpgup, scanaltpgup,  scanpgdn,
            scanctrlpgdn,  scanaltpgdn,  scanf1,       scanf2,       scanf3,       scanf4,       scanf5,
            scanf6,        scanf7,       scanf8,       scanf9,       scanf10,      scanf11,      scanf12,
            scanshiftf1,   scanshiftf2,  scanshiftf3,  scanshiftf4,  scanshiftf5,  scanshiftf6,  scanshiftf7,
            scanshiftf8,   scanshiftf9,  scanshiftf10, scanshiftf11, scanshiftf12, scanctrlf1,   scanctrlf2,
            scanctrlf3,    scanctrlf4,   scanctrlf5,   scanctrlf6,   scanctrlf7,   scanctrlf8,   scanctrlf9,
            scanctrlf10,   scanctrlf11,  scanctrlf12,  scanaltf1,    scanaltf2,    scanaltf3,    scanaltf4,
            scanaltf5,     scanaltf6,    scanaltf7,    scanaltf8,    scanaltf9,    scanaltf10,   scanaltf11,
            scanaltf12,    scanshifttab, scanctrltab,  scanalttab,   scanaltbksp,  scanaltenter, scanctrl2,
        };
        for (int c = 1; c < 128; ++c)
            if (scanalt(static_cast<char>(c)) >= 0)
                k.insert(scanalt(static_cast<char>(c)));
        return k;
    }();
    return known.count(s) != 0;
}

void checkkeys(const std::vector<int>& keys)
{
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] < 0 || keys[i] > 255)
            std::abort();
        if (keys[i] == 0) {
            if (i + 1 >= keys.size() || !knownscan(keys[i + 1]))
                std::abort();
            ++i;
        }
    }
}

// Feeds the stream in pieces; after a piece, a time-out when asked for.
std::vector<int> decodeall(std::string_view s, std::size_t step, bool timeouts, bool ctrlj)
{
    decoder d;
    d.ctrlj = ctrlj;
    std::vector<int> keys;
    for (std::size_t i = 0; i < s.size(); i += step) {
        decpush(d, s.substr(i, step));
        for (int k; (k = decpull(d)) >= 0;)
            keys.push_back(k);
        if (timeouts)
            for (int k; (k = decpull(d, true)) >= 0;)
                keys.push_back(k);
    }
    d.ended = true;
    for (int k; (k = decpull(d, true)) >= 0;)
        keys.push_back(k);
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::size_t step = data[0] % 7 + 1;
    bool ctrlj = (data[0] / 7) % 2 != 0;
    std::string_view s(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<int> whole = decodeall(s, s.size() ? s.size() : 1, false, ctrlj);
    checkkeys(whole);
    if (decodeall(s, step, false, ctrlj) != whole)
        std::abort();
    checkkeys(decodeall(s, step, true, ctrlj));
    return 0;
}
