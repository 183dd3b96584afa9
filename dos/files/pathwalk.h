// Who may change what a path leads to, and a path walked one entry at a
// time from directory descriptors, so that what is judged is what is then
// used. One rule for files that decide what runs, the directories a run
// writes into or makes its private directories in, and the links on the
// way to the settings file.
//
// Failures are results, never shown and never the program's end.
#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

// This user or root.
bool mineorroot(uid_t uid);

// Why another user may change the file or directory st describes, in
// words; empty when none may. None may when it belongs to this user or
// root and is not writable by others, and by its group only when that group
// is the user's own private group (the user's primary group, of the user's
// name, with no other members), as umask 002 leaves files on Debian. A
// directory with the sticky bit may be writable by others: they cannot
// move what is not theirs.
std::string otherschange(const struct stat& st);

// What a walk judges: the links only (each symbolic link this user's or
// root's, in a directory no other user may change), or every directory
// an entry is looked up in as well, for a path that is then used by its
// name.
enum class walkcheck { links, all };

struct walkend {
    int dir = -1;          // the directory holding the last entry, open (O_PATH)
    std::string leaf;      // that entry's name: never a symbolic link, maybe missing
    std::string rest;      // what is left below a missing entry, else empty
    std::string resolved;  // the path walked, each link replaced by what it leads to
    std::string where;     // on a refusal: the entry refused, as resolved
    std::string why;       // on a refusal: why, in words
};

// Walks path (absolute, or from the current directory) entry by entry,
// each opened from its directory's descriptor without following, a link
// read through its own descriptor and what it leads to walked in turn; a
// ".." goes up from the directory reached. Under walkcheck::all, an entry
// in a directory others may write (with its sticky bit) must be this
// user's or root's too. Stops at the last entry, at a missing one or at
// one that is no directory. True when nothing on the way was refused (the
// caller closes end->dir); false with where and why set on a refusal, or
// with errno and why empty on a failure (too many links included).
bool walkpath(std::string_view path, walkcheck check, walkend* end);

// The directory path is one this user may write into by its name: reached
// through no link of another user's and no directory another user may
// change, so that no one else can make the name lead elsewhere. Missing
// entries at the end pass. Empty when it is; else "where: why".
std::string unsafedir(std::string_view path);
