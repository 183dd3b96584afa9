// The copy of one package file with its date and time.
//
// A failure is handled where it is met, never passed up: its message, a key
// and the end of the program.
#pragma once

#include <string_view>

// Copies srce (a bare name in the current directory) to dest (drive,
// directory and name) byte for byte and gives the copy the source's
// permission bits less the umask and its modification time; the complete copy replaces
// whatever held the name. Returns only after a complete copy; when a file
// can't be opened or the copy fails, it says so on the copy screen, waits
// for a key and ends the program with status 0.
void cpyfile(std::string_view srce, std::string_view dest);
