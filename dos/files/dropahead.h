// The pages that a file about to be replaced holds in the page cache, let
// go by a second thread while its replacement is written. The rename over
// a file of one link frees them, and a large file's take milliseconds
// that the commit, with its signals held, would otherwise wait for. Only
// what is cached goes (POSIX_FADV_DONTNEED): the file itself is untouched,
// and a commit that fails leaves it as it was.
#pragma once

#include <functional>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// Below this size the pages go faster than a thread starts.
constexpr off_t dropmin = off_t{1} << 20;

struct dropahead {
    bool running = false;
    pthread_t thread{};
};

// The file old of the directory dirfd (AT_FDCWD: old is a host path) is
// to be replaced: its pages go, in a thread. Only a regular file of one
// link and of at least dropmin bytes, judged by the descriptor the thread
// uses, and none that reads says is one the run reads (its pages are the
// run's input). A link at old is not followed: the rename replaces the
// link, not the file it leads to. Nothing is dropped where the file cannot
// be opened for reading or no thread can be started.
void dastart(dropahead* d, int dirfd, const std::string& old, const std::function<bool(const struct stat&)>& reads);

// Waits for the thread to end.
void dastop(dropahead* d);
