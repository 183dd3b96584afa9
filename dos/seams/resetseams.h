// Every seam of every layer back to where a test starts, in one call that
// every fixture makes, so that a new seam is reset in this one place: the
// console in memory with no keys scripted, no hook on the files, the
// drives at their start, no file read yet, no output directory locked, and
// the program's end and starts kept inside the process with nothing
// recorded (runinprocess).
//
// Nothing here fails.
#pragma once

void resetseams();
