// The owner of the terminal: picks the back end that shows the console,
// keeps the terminal in raw mode while the program runs and gives it back
// exactly as it was found, however the process ends.
//
// Nothing here fails but on a terminal whose TERM is unset, empty or
// "dumb", which the program refuses before writing to it. Without a
// terminal's modes the console goes out as to a pipe, and what the
// terminal does not take is dropped.
#pragma once

// Called first by each program: the terminal back end when standard input
// is a terminal, else keys from standard input and the screen to standard
// output. Without it the console lives in memory and nothing is shown.
// The terminal registers itself below: as the key source, the beep and
// the hook of blockhook.h, where it shows what has been drawn before the
// program waits, gives itself up before another program has it and takes
// itself back when that program could not be started.
// On a terminal that cannot show the screens (TERM unset, empty or "dumb")
// it writes why to standard error and ends the program with status 1,
// the terminal untouched.
void coninit();

// Make what has been drawn reach the terminal.
void conflush();
