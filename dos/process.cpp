#include "dos/process.h"

#include <cstdlib>

#include "dos/terminal.h"

void endprog(int status)
{
    if (currentmode() == conmode::memory)
        throw programend{status, false};
    conrelease();  // shows what has been drawn, then gives the terminal back
    std::exit(status);
}

void endinput()
{
    if (currentmode() == conmode::memory)
        throw programend{0, true};
    conrelease();
    std::exit(0);
}
