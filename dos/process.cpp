#include "dos/process.h"

#include <cstdlib>

#include "dos/processseams.h"
#include "dos/terminal.h"

namespace {
endhook onend = nullptr;
}

void setendhook(endhook h) { onend = h; }

void endprog(int status)
{
    conrelease();  // shows what has been drawn, then gives the terminal back
    if (onend)
        onend(status, false);
    std::exit(status);
}

void endinput()
{
    conrelease();
    if (onend)
        onend(0, true);
    std::exit(0);
}
