// A new file put in place of a name, whole: made private beside the name,
// filled by its caller, then committed by one rename(2) or rolled back.
// Nothing at the name (a link, a hard link, a running program) is ever
// written through, and a file cut short, by a failure or by a signal,
// leaves the name as it was. A commit is durable once it returns: the file
// is synced before its rename, and its directory after.
//
// Failures are results, never shown and never the program's end: -1 or
// false, errno saying why.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <sys/stat.h>

struct newfile {
    int fd = -1;          // the new file, open for writing
    int dirfd = -1;       // the directory of the name, where it is made
    bool owndir = false;  // dirfd was opened here and is closed with the file
    std::string dir;      // that directory's path, for the signal handler and messages
    std::string name;     // the entry in dir it is to take
    std::string scratch;  // its own name in dir; empty while it has none
    bool durable = true;  // synced as it is committed: false for a scratch copy that goes with the run
};

// The user's umask, which a new file's permission bits pass through.
unsigned umaskbits();

// Whether this process may write the file at path: write access, and for
// the superuser too at least one write bit (a file without any is what DOS
// calls read-only).
bool maywrite(const std::string& path);

// Why an existing name may not be replaced, as the errno cp and mv would
// report; 0 when it may, or when nothing is there. A directory is EISDIR,
// a device, FIFO or socket EEXIST, a regular file maywrite refuses EACCES,
// and another user's entry in a sticky directory not this user's, which
// only its owner may rename over, EPERM. With follow, a symbolic link is
// judged by the file it leads to; without, it is replaced and never
// followed.
int keepsbecause(const std::string& path, bool follow);

// Holds a new file, mode 0600 until its caller gives it its bits, for the
// host path host (its directory opened here), or for the entry name of the
// directory dirfd at path dir (kept open by its caller). Unnamed
// (O_TMPFILE) where the file system allows, so a signal has nothing to
// remove; else a name of its own made exclusively, never through a link,
// and known to the signal handler from the moment it exists. -1 with
// nothing made, also when an entry at host is one keepsbecause keeps.
int holdnew(const std::string& host, newfile* f);
int holdnewat(int dirfd, const std::string& dir, std::string_view name, newfile* f);

// A new file of a name of its own in the directory dir (a host path),
// named from the start since its caller closes it before its commit
// (placenamed) and knows it by that name: dir/ and the name in *path (the
// bare name for "."). Its bits are 0666 less the umask. The descriptor,
// or -1.
int holdnamed(std::string_view dir, std::string* path);

// Commits f: the owner and group of the regular file it replaces (a link
// there is not followed) kept where the system allows, a group this
// process may not give noted for standard error (takenotes), synced, closed, renamed over the name, the
// directory synced. 0; or -1 with the new file removed and the name as it
// was, unless only the final sync failed (the file is then in place).
int commitnew(newfile* f);

// Closes and removes the new file; the name stays as it was.
void rollbacknew(newfile* f);

// A name for a new file that no other is likely to have: stem and six
// letters and digits. The file is made with O_EXCL, and a taken name means
// another try.
std::string scratchname(const char* stem);

// Whether name is one scratchname gives ("vx" or "vxt" and six; earlier
// versions' mkstemp had capitals too).
bool isscratchname(std::string_view name);

// A step of putting a file in place told to the watch of fileseams.h, by
// a writer that renames on its own (the pair commit, pairput.h): 's' the
// file at fd synced, 'r' the entry from of the directory fd about to be
// renamed to the path to, 'd' the directory fd synced.
void noteplacing(char step, int fd, const char* from, const char* to);

// A file of holdnamed, closed, at host path src, made ready to take the
// place of dst: only a regular file at dst (a link there judged by what it
// leads to) is replaced, and the new file takes its permission bits, owner
// and group; synced. False, errno set, when dst is kept or a step failed.
bool readynamed(const std::string& src, const std::string& dst);

// The commit of a file of holdnamed, closed, at host path src (noted as
// given to it), over dst: only a regular file at dst (a link there judged by
// what it leads to) is replaced, and the file put in place takes its
// permission bits, owner and group. As commitnew, synced and renamed, the
// directory of dst synced.
bool placenamed(std::string_view noted, const std::string& src, const std::string& dst);

// fsync of a file this layer writes, and of the directory at path after an
// entry in it changed (a directory made there, a file renamed): false on
// failure. A file system that cannot sync a directory is no failure.
bool syncfile(int fd);
bool syncdir(const std::string& path);

// A file written in place at path (through a link, if it is one) synced,
// and the directory of its name: false on failure.
bool syncplaced(const std::string& path);

// A new directory (mkdir(2) with mode), synced with the directory it is
// made in, so that it is there after a power cut: false on failure, errno
// mkdir's when it made none.
bool makedir(const std::string& path, unsigned mode);

// The lines this layer has for standard error, such as a replaced file's
// group that could not be kept: each handed to note once, then forgotten.
void takenotes(void (*note)(std::string_view what, std::string_view path, int err));
