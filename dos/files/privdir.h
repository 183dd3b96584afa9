// Private scratch directories on the host, safe in a directory others may
// write: a directory is made and from then on used only through a
// descriptor of the directory itself, checked to be a directory of this
// user's that only this user may enter, so that no one can swap another
// in its place.
//
// Failures are results, never shown and never the program's end: false.
#pragma once

#include <climits>
#include <span>
#include <string>
#include <string_view>

struct privdir {
    std::string path;           // for messages and PATH only, never to reach it by
    int fd = -1;                // the directory itself: every use goes through it
    int parent = -1;            // the directory it was made in, to remove it from
    char leaf[NAME_MAX + 1]{};  // its name there
    std::string why;            // why the last directory tried gave none
    std::string tried;          // each directory passed over, with its why
};

// A new directory only this user may enter (mode 0700), named after stem
// and locked (flock) while this process has it,
// under the first of $TMPDIR (when absolute) and /tmp that no other user
// may change (otherschange, pathwalk.h), reached through no link of
// another user's and no directory another user may change (walkpath); any
// other is passed over. Its path is the one walked, each link replaced by
// what it led to, so that PATH names the directory that was judged. With runnable, it must be on a file
// system that lets programs start (many systems mount /tmp noexec): one
// that doesn't is passed over for the next of $TMPDIR, /tmp,
// $XDG_RUNTIME_DIR and $XDG_CACHE_HOME (else ~/.cache, made if missing),
// and taken only when none does. True with *d filled in; false with
// nothing made and d->tried naming each directory tried and why it gave
// none.
bool mkprivdir(std::string_view stem, bool runnable, privdir* d);

// Whether fd is a directory of this user's with mode 0700.
bool privok(int fd);

// The private directories named after stem (stem, a period and six
// letters and digits) that killed runs left beside d, in the directory d
// was made in, removed: only those of this user's, mode 0700, that no live
// run holds (each run holds its own locked from before it is 0700 until it
// is gone) and that hold nothing but regular files of the given names.
void reclaimprivdirs(const privdir& d, std::string_view stem, std::span<const char* const> names);

// Removes the directory of d, which must be empty by then, and closes its
// descriptors; d is empty afterwards. True when it is gone (errno says why
// not). Only async-signal-safe calls, so a signal handler may run it; on
// an empty d it does nothing.
bool rmprivdir(privdir* d);
