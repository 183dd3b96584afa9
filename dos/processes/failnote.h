// Messages after the screen. A failure screen is gone with the alternate
// screen when the program ends, so each failure the user should still see
// is also kept as one line in the cp and mv form
//
//     program: what happened: path: cause
//
// (what happened as the screen said it, the full host path, the cause in
// the system's words, strerror of the real errno where there is one) and
// written to standard error once the terminal is given back: by endprog
// and endinput (process.h), before another program starts in this one's
// place (progstart.h) and before the shell of endinshell (usershell.h). So
// a line never lands on the program's screen, and the screens and the exit
// status stay as they are.
//
// Nothing here fails: a line standard error does not take is dropped.
#pragma once

#include <string>
#include <string_view>

// The name every line starts with; progargs sets it from the program's
// table.
void setnotename(std::string_view name);

// Keeps "program: what: path: cause"; without a path, "program: what:
// cause".
void failnote(std::string_view what, std::string_view path, std::string_view cause);

// The cause is strerror(err); err 0 gives the line without a cause.
void failnote(std::string_view what, std::string_view path, int err);

// For a file named by a DOS name: the path is its host path made absolute
// (drives.h). When the name's drive has no directory, the cause says so and
// names the variable to set instead: "drive D has no directory: set
// VOXTAL_DRIVE_D".
void dosfailnote(std::string_view what, std::string_view dosname, int err);

// The same with the cause in words.
void dosfailnote(std::string_view what, std::string_view dosname, std::string_view cause);

// Keeps a line as it is, without the program's name: a note the user reads
// on the way out, such as where the installer left the files.
void endnote(std::string_view line);

// Writes the lines kept so far, in order, and forgets them. Called by the
// end paths named above once the terminal is given back.
void writenotes();

// The full host path of a DOS name, as dosfailnote writes it; empty when
// its drive has no directory.
std::string fullhostpath(std::string_view dosname);

// A host path made absolute from the working directory, as a failure line
// names it: without "." components, doubled or trailing slashes; ".." is
// kept, since a link above it decides where it leads.
std::string fullpath(const std::string& dir);

// Test seam: where the lines go (2, standard error, unless set).
void setnotefd(int fd);
