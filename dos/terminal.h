// The owner of the terminal: picks the back end that shows the console,
// keeps the terminal in raw mode while the program runs and gives it back
// exactly as it was found, however the process ends.
//
// Nothing here fails: without a terminal's modes the console goes out as to
// a pipe, and what the terminal does not take is dropped.
#pragma once

enum class conmode { memory, terminal, pipe };

// Called first by each program: the terminal back end when standard input
// is a terminal, else keys from standard input and the screen to standard
// output. Without it the console lives in memory (tests).
void coninit();
conmode currentmode();

// Make what has been drawn reach the terminal. Called before every key
// wait, before a file is opened, before the program ends and before it
// starts another program.
void conflush();

// Give the terminal back (before handing it to another program), what has
// been drawn shown first, and take it again (when that program could not be
// started, or has ended).
void conrelease();
void conresume();

// Back to memory mode with a fresh console, for tests.
void memconsole();

// Called from the handler of every signal that ends the process, once the terminal is given back; fn must be async-signal-safe.
void setsignalcleanup(void (*fn)());
