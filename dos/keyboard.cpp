// Key reading over a replaceable source; the scripted source serves tests.
#include "dos/keyboard.h"

#include <cstddef>

#include "dos/blockhook.h"
#include "dos/console.h"
#include "dos/process.h"
#include "dos/terminalseams.h"

namespace {

std::vector<int> script;
std::size_t scriptpos = 0;

int scriptkey()
{
    if (scriptpos >= script.size())
        return -1;
    // The mask keeps a scripted -1 from ending the input: it is read as 255.
    return script[scriptpos++] & 0xFF;
}

keysource source = scriptkey;

}  // namespace

// A null src brings the script back at the place it had reached.
void setkeysource(keysource src) { source = src ? src : scriptkey; }

void setkeys(std::vector<int> keys)
{
    script = std::move(keys);
    scriptpos = 0;
    source = scriptkey;
}

void addkeys(std::string_view text)
{
    for (char c : text)
        script.push_back(static_cast<unsigned char>(c));
}

int keysleft() { return static_cast<int>(script.size() - scriptpos); }

int getch()
{
    beforeblock(blockon::key);
    int k = source();
    if (k < 0)
        endinput();
    return k;
}

int getche()
{
    int k = getch();
    putch(k);
    return k;
}

// An extended key gives 0, its scan code read and dropped so that it is not taken for the next
// key: after 0, 0x4B the next read starts past both.
int waitkey()
{
    int k = getch();
    if (k == 0)
        getch();
    return k;
}

int waitkeye()
{
    int k = getche();
    // Read with getch, so the scan code is not echoed.
    if (k == 0)
        getch();
    return k;
}
