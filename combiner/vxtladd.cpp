// VXTLADD, the data-file combiner.
#include "combiner/combmain.h"
#include "dos/process.h"
#include "dos/terminal.h"

int main()
{
    coninit();
    try {
        vxtladd();
    } catch (const programend& e) {
        // Only the memory console ends this way.
        return e.status;
    }
}
