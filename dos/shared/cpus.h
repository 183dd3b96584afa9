// The processors a program's threads may take: a second thread is worth
// starting, or worth keeping awake, only where a processor is free for it.
#pragma once

// Processors this program may run on.
int processors();

// Of those, the ones no other runnable thread of the machine wants now,
// the calling thread's own among them: 1 on a machine busy to the full.
int idleprocessors();
