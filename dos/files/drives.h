// DOS drives on Linux. Drive letter X is the host directory named by the
// environment variable VOXTAL_DRIVE_X; drive C is the home directory when
// its variable is unset. A letter whose directory is missing is a drive
// that isn't there. A directory given as a relative path is taken from the
// working directory the program was started in.
//
// As on DOS there is a current drive and a current directory per drive.
// The process's working directory is always the current directory of the
// current drive. Until the first drive change there is no current drive:
// names without a drive letter are then taken from the working directory
// the program was started in.
//
// Failures are results, never shown and never the program's end: -1 or an
// empty string.
#pragma once

#include <string>
#include <string_view>

// The host directory of a drive letter (either case), or an empty string
// when the drive isn't there.
std::string drvroot(char letter);

// The drive whose directory holds the host directory dir or is dir itself
// (the innermost of nested ones, the first letter of equal ones), or 0.
// Links are followed on both sides.
char drvholding(const std::string& dir);

// The drive letter a DOS name starts with ("a:x" gives 'A'), or 0.
char drvletter(std::string_view dosname);

// The host path of a DOS name, the one rule for every reader and writer
// of DOS names: "X:\A\B" from drive X's root, "X:A\B" from its current
// directory, "\A\B" from the current drive's root and "A\B" from its
// current directory; ".." never leads above a drive's root. Before the
// first drive change there is no current drive: a name without a drive
// letter is then taken from base, and a leading backslash is the root of
// the drive whose directory holds base (drvholding); on no drive base
// stands for the root ("\A" is base/A, and ".." stays at base only in a
// name that starts with a backslash). Existing components are spelled as on disk, matched
// regardless of case; new ones are kept as given. An empty string when the
// drive isn't there.
std::string hostpath(std::string_view dosname, const std::string& base = ".");

// Makes a drive current; its current directory becomes the working
// directory. 0 on success, -1 when the drive isn't there.
int setdisk(char letter);

// The current drive letter, or 0 before the first drive change.
char getdisk();

// Changes the current directory of the named (or current) drive; the
// working directory follows when that drive is current. 0 or -1.
int doschdir(std::string_view dosname);

// Creates a directory. 0 or -1.
int dosmkdir(std::string_view dosname);
