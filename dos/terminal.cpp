// Placeholder owner: memory mode only until the terminal back end lands.
#include "dos/terminal.h"

#include "dos/console.h"

namespace {
conmode mode = conmode::memory;
}

void coninit() {}
conmode currentmode() { return mode; }
void conflush() {}
void conrelease() {}
void conresume() {}
void memconsole()
{
    mode = conmode::memory;
    conreset();
}
