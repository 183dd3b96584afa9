// Key reading over a replaceable source.
#include "dos/terminal/keyboard.h"

#include "dos/processes/process.h"
#include "dos/screen/console.h"
#include "dos/shared/blockhook.h"

namespace {

// Reads keys through a replaceable function pointer, running the block hook before each read and
// ending the program on a negative code.
int nokeys() { return -1; }

keysource fallback = nokeys;
keysource source = nokeys;

}  // namespace

// fallback is never null, so getch can call source unchecked.
void setkeysource(keysource src) { source = src ? src : fallback; }

void setfallbackkeys(keysource src)
{
    fallback = src ? src : nokeys;
    source = fallback;
}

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
    // Plain getch, so the scan code is consumed without being echoed.
    if (k == 0)
        getch();
    return k;
}
