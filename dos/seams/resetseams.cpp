/*
 * Runs the separate resets of the layers in a fixed sequence.
 */
#include "dos/seams/resetseams.h"

#include "dos/files/fileseams.h"
#include "dos/files/newfile.h"
#include "dos/files/pairput.h"
#include "dos/files/textfile.h"
#include "dos/processes/processseams.h"
#include "dos/terminal/terminalseams.h"

void resetseams()
{
    memconsole();
    setkeys({});
    setopenhook(nullptr);
    setnamednew(false);
    setscratchname("");
    setwritecheck(nullptr);
    setplacewatch(nullptr);
    setprivdirhook(nullptr);
    setpairhook(nullptr);
    endturns();
    drvreset();
    tforgetreads();
    // Sets the hooks but leaves what an earlier test recorded, so the two calls after it clear
    // that.
    runinprocess();
    clearstarted();
    clearlastshell();
}
