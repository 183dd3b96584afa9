/*
 * One hook slot for the program; while empty, beforeblock answers false.
 */
#include "dos/shared/blockhook.h"

namespace {
blockhook hook = nullptr;
}

void setblockhook(blockhook h) { hook = h; }

bool beforeblock(blockon what) { return hook && hook(what); }
