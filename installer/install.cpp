#include "dos/process.h"
#include "dos/terminal.h"
#include "installer/instmain.h"

int main()
{
    coninit();
    try {
        instmain();
    } catch (const programend& e) {
        return e.status;
    }
}
