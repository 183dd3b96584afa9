// The key decoder on any byte stream. The first byte chooses where the
// stream is split, where the reader times out and whether LF is Ctrl+J; the keys must be well
// formed, and without time-outs a split stream must decode exactly as the
// whole one does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "dos/decoder.h"

namespace {

// Extended keys the decoder may produce after a 0: the cursor, editing and
// function keys alone and with Shift, Ctrl or Alt, Alt with a character key,
// Shift+Tab, Ctrl+Tab, Alt+Tab and 3, Ctrl-@.
bool knownscan(int s)
{
    switch (s) {
    case 0x03: case 0x0E: case 0x0F: case 0x1C: case 0x47: case 0x48: case 0x49: case 0x4B: case 0x4D:
    case 0x84: case 0x8D: case 0x91: case 0x92: case 0x93: case 0x94: case 0x97: case 0x98: case 0x99:
    case 0x9B: case 0x9D:
        return true;
    default:
        return (s >= 0x10 && s <= 0x1B) || (s >= 0x1E && s <= 0x29) || (s >= 0x2B && s <= 0x35) ||
               (s >= 0x3B && s <= 0x44) || (s >= 0x4F && s <= 0x53) || (s >= 0x54 && s <= 0x71) ||
               (s >= 0x73 && s <= 0x83) || (s >= 0x85 && s <= 0x8C) || (s >= 0x9F && s <= 0xA3) || s == 0xA5;
    }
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
