// Where bytes go: one write loop for a frame, a restore sequence or a
// file's buffer.
//
// Failures are results, never shown and never the program's end: false.
#pragma once

#include <cstddef>

// All n bytes to fd: short writes continued, EINTR retried, EAGAIN waited
// out in poll (a descriptor someone else made non-blocking). Gives up on
// other errors or after about five seconds without progress. Safe in a
// signal handler.
bool writeall(int fd, const char* buf, std::size_t n);
