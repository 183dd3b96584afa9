// Test seam: the scripted keys, the key source without a terminal, and the
// key codes of terminal bytes. Linked only into tests.
#include <cstddef>

#include "dos/terminal/decoder.h"
#include "dos/terminal/keyboard.h"
#include "dos/terminal/terminalseams.h"

namespace {

std::vector<int> script;
std::size_t scriptpos = 0;

int scriptkey()
{
    if (scriptpos >= script.size())
        return -1;
    return script[scriptpos++] & 0xFF;
}

// In place from the start, as the keyboard's own source was: a test that
// only adds keys reads them.
[[maybe_unused]] const bool scriptready = (setfallbackkeys(scriptkey), true);

}  // namespace

void setkeys(std::vector<int> keys)
{
    script = std::move(keys);
    scriptpos = 0;
    setfallbackkeys(scriptkey);
}

void addkeys(std::string_view text)
{
    for (char c : text)
        script.push_back(static_cast<unsigned char>(c));
}

int keysleft() { return static_cast<int>(script.size() - scriptpos); }

std::vector<int> deckeys(std::string_view bytes, bool ctrlj)
{
    decoder d;
    d.ctrlj = ctrlj;
    decpush(d, bytes);
    std::vector<int> keys;
    for (int k; (k = decpull(d, true)) >= 0;)
        keys.push_back(k);
    return keys;
}
