// The memory console of terminalseams.h. Only tests refer to it, so no
// program links it in.
#include "dos/terminal/terminalseams.h"

#include "dos/screen/console.h"
#include "dos/shared/blockhook.h"
#include "dos/terminal/keyboard.h"

void memconsole()
{
    if (termstate::mode != conmode::memory) {
        // The terminal's block hook gives it back, as before the program's
        // end; then nothing of it is registered any more.
        beforeblock(blockon::end);
        setkeysource(nullptr);
        setbeephook(nullptr);
        setblockhook(nullptr);
    }
    termstate::mode = conmode::memory;
    conreset();
}

conmode currentmode() { return termstate::mode; }
