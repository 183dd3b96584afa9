/*
 * Both exits call beforeblock, then the hook if set, then std::exit.
 */
#include "dos/process.h"

#include <cstdlib>

#include "dos/blockhook.h"
#include "dos/processseams.h"

namespace {
endhook onend = nullptr;
}

void setendhook(endhook h) { onend = h; }

void endprog(int status)
{
    beforeblock(blockon::end);
    // A hook that throws leaves here, before std::exit.
    if (onend)
        onend(status, false);
    std::exit(status);
}

void endinput()
{
    beforeblock(blockon::end);
    if (onend)
        onend(0, true);
    std::exit(0);
}
