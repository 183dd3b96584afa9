// A directory's turn, and the outputs that belong together put in place in
// it as one commit. Runs that write one directory's outputs take turns: a
// lock on the directory itself (flock(2) of a descriptor of it: no file is
// left behind, no name can be planted, and a killed run's turn ends with
// it). While a run holds the turn, every scratch name made there is first
// written to a small record of its own (a scratch file too), and a commit
// is one line of that record, synced before the first rename, naming each
// file and what it becomes. The next run that takes the turn finishes a
// commit a kill or a power cut cut short, or undoes one that failed, and
// removes the scratch files the record names: nothing else is ever taken
// for this program's.
//
// Failures are results: false or a putres, errno saying why.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

// Told, with the directory as given, when a run is about to wait for the
// turn another process holds (waiting), and when it has it after all (not
// waiting): the program says so on its screen or on standard error.
// nullptr: nothing is said.
using turnnotice = void (*)(std::string_view dir, bool waiting);
void setturnnotice(turnnotice n);

// Takes the turn of the directory dir (a host path; "" is the current
// one), waiting while another process holds it; an ending signal still
// ends the wait. Taken again, it counts: giveturn once for each. The first
// take finishes or undoes the commit a killed run left there and removes
// the scratch files its record names. A directory that cannot be read, or
// whose file system cannot lock, is written without a turn, as without
// this module: true all the same. False (errno) when dir cannot be opened
// as a directory, or this process holds the turns of too many.
bool taketurn(std::string_view dir);

// Gives the turn back once; at the last, the record goes. Scratch files
// still there are the caller's to remove first.
void giveturn(std::string_view dir);

// Every turn this process holds given back, as at its end, with the
// scratch files of this run that no one will put in place now: the program's
// end (process.h) and each test's start.
void endturns();

// This process holds dir's turn (locked or, where no lock can be had,
// without).
bool hasturn(std::string_view dir);

// One file of a commit: its scratch file in the directory, complete and
// closed, by its path as the scratch table knows it (the directory as
// given, a slash and the scratch name; the name alone in the current
// directory), and the entry of the directory it is to become.
struct pairpart {
    std::string scratch;
    std::string target;
};

enum class putres { put, refused, failed };

// Puts parts (at most four) in place in their order under dir's turn (taken
// here if it is not held), as one commit. Each takes the permission bits
// of the regular file it replaces and is synced. Then, with every signal
// held until the end: check makes again every check that a name may be
// replaced (refused when it returns false: its caller says why, nothing is
// replaced); the record's commit line is written and synced with the
// directory; the files are renamed in order, a file that replaces another
// trading places with it, so that a rename that fails after it puts it back
// (failed, errno the rename's); the directory is synced, the traded-out
// files and the record removed. After put the scratch files are gone;
// otherwise they are still there, the caller's to remove, and every target
// is as it was; *at (unless nullptr) is then the part that failed.
putres putpair(std::string_view dir, std::span<const pairpart> parts, const std::function<bool()>& check,
               std::size_t* at = nullptr);
