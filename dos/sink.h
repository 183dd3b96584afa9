// Where encoded frames go: a file descriptor (the terminal, standard output)
// or a string (tests, the benchmark).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct sink {
    int fd = -1;
    std::string* mem = nullptr;  // used instead of fd when set
};

// One frame in one write loop. False when the descriptor failed for good.
bool sinkwrite(const sink& s, std::string_view bytes);

// All n bytes to fd: short writes continued, EINTR retried, EAGAIN waited
// out in poll (a descriptor someone else made non-blocking). Gives up on
// other errors or after about five seconds without progress. Safe in a
// signal handler.
bool writeall(int fd, const char* buf, std::size_t n);
