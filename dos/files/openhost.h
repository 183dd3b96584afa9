// Opening a host file for the DOS file layers without ever waiting.
//
// Failures are results, never shown and never the program's end: -1,
// with errno set.
#pragma once

#include <string>

// open(2) with these flags (and mode 0666 for a new file), close-on-exec,
// never the controlling terminal. O_NONBLOCK keeps the open of a FIFO from
// waiting for its other end and is cleared again for the reads and writes.
// A FIFO is always refused; with regularonly, anything but an ordinary file.
// The descriptor, or -1 with errno set (EISDIR for a directory, EINVAL for
// another refused kind of file).
int openhost(const std::string& path, int flags, bool regularonly);
