// The copy of one package file with its date and time.
//
// For the installer's screens a failure is handled where it is met, never
// passed up: its message, a key and the end of the program. The copy
// itself (copyinto) shows nothing and reports a failure as its result.
#pragma once

#include <string_view>

#include "dos/files/binfile.h"

// Copies srce (a bare name in the current directory) to dest (drive,
// directory and name) byte for byte and gives the copy the source's
// permission bits less the umask and its modification time; the complete copy replaces
// whatever held the name. Returns only after a complete copy; when a file
// can't be opened or the copy fails, it says so on the copy screen, waits
// for a key and ends the program with status 0.
void cpyfile(std::string_view srce, std::string_view dest);

// The one copy of a file with its mode and time, for any caller: the rest
// of the open file in, byte for byte, into the new file out (newfile.h),
// given in's permission bits less mask, plus add, and its modification
// time, then committed in place of its name. The installer's copies pass
// the umask and nothing, as cp gives a new file: its programs run, and no
// one else may write a copy unless the umask allows it. 0, or -1 with
// errno set, out rolled back and the name as it was. Shows nothing; in
// stays open.
int copyinto(int in, newfile* out, unsigned mask, unsigned add);
