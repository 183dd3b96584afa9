// The one way the layers below the terminal let it act: they say here when
// the program is about to block or to let another program have the
// terminal, and the terminal, which registers the hook, shows what has been
// drawn first or gives itself up. Those layers know nothing of the
// terminal; without one registered nothing happens.
//
// Nothing here fails.
#pragma once

enum class blockon {
    key,          // a key wait
    file,         // a file opened, made, renamed or removed, which may wait on the disk
    end,          // the program's end
    start,        // another program starts: in this one's place, or the shell as a child
    startfailed,  // not a block: the start failed, and the program goes on
};

// True when the program runs on a terminal (for start: one it has just
// given up, for the other program to use).
using blockhook = bool (*)(blockon what);
void setblockhook(blockhook h);  // nullptr: none

bool beforeblock(blockon what);
