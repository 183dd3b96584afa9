// Test seams of the file layer: what a test puts in place of the file
// system's answers, and the drives' start state it goes back to. The
// programs never include this header.
//
// Nothing here fails.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Called with the host path before topen, tcreate or tcreateunique (with
// its name pattern) opens it; a non-zero errno makes the open fail with
// it. The hook may also change the file system (a file that vanishes
// between two opens). nullptr: none.
using openhook = int (*)(const std::string& hostpath, bool writing);
void setopenhook(openhook h);

// With true, bincreate makes a named new file from the start, as on a file
// system without unnamed ones (O_TMPFILE).
void setnamednew(bool named);

// Called just before each step that makes a file put in place durable
// (newfile.h): 's' before the fsync of a file (fd), 'r' before the rename
// of from to to (names relative to the directory fd, or paths with
// AT_FDCWD), 'd' before the fsync of a directory (fd). nullptr: none.
using placewatch = void (*)(char step, int fd, const char* from, const char* to);
void setplacewatch(placewatch w);
// The name the next named new file tries first (bincreate's where no
// unnamed file can be made, and every scratch file of the text files), in
// place of one drawn at random; empty: none. A test plants something at
// it.
void setscratchname(std::string_view name);

// Replaces the test binwritable and bincreate make on the host path
// (nullptr restores the real one), so tests running as root can see a file
// without write access.
using writecheck = bool (*)(const std::string& hostpath);
void setwritecheck(writecheck check);

// The drives back to their start state: no current drive, every drive at
// its root, the starting directory noted again when next needed.
void drvreset();

// The drives' own (drives.cpp), for drvreset alone.
namespace drvstate {
extern char curdrive;
extern bool started;
extern std::string startdir;
extern std::array<std::vector<std::string>, 26> curdirs;
}  // namespace drvstate

// Called between the making of a private directory (privdir.h) and its
// first opening: a test plays another user there.
void setprivdirhook(void (*made)(const char* path));  // nullptr: none

// Called in the commit of outputs that belong together (pairput.h) with
// every signal held: with 0 once its record is on the disk, before the
// first rename, and with k once the k-th file is in place. A test acts
// there: a signal, a kill, a directory made at the next name.
using pairhook = void (*)(int step);
void setpairhook(pairhook h);  // nullptr: none
