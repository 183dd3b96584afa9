// The new files of this run that a signal must not leave behind: outputs
// under a scratch name until they are renamed into place. One fixed table
// for the text and the binary files, emptied by the signal handler.
//
// Nothing here fails but notescratch, whose table is fixed: false.
#pragma once

#include <csignal>
#include <string>
#include <string_view>

// Every signal held while a file and its slot change together, so that a
// signal sees both done or neither; releasesignals gives old back.
void holdsignals(sigset_t* old);
void releasesignals(const sigset_t* old);

// Marks path (as given, or below the working directory) live, by its
// absolute path, so that no change of directory misleads the handler. The
// handler's cleanup is registered with the first. False when there is no
// room, the path is too long or the working directory can't be told.
bool notescratch(std::string_view path);

// No longer this run's to remove: renamed into place, or removed. path as
// given to notescratch, or the absolute one.
void endscratch(std::string_view path);

// The scratch file at path removed, or renamed to to, and no longer this
// run's: in one step as far as signals see. noted is the path as given to
// notescratch, when path spells it otherwise. A failed rename keeps its
// errno, and the file stays this run's.
void removescratch(std::string_view path);
bool renamescratch(const std::string& path, const std::string& to);
bool renamescratch(std::string_view noted, const std::string& path, const std::string& to);

// Each scratch name is told, before it is made in the directory dir (a
// path as given), to the recorder registered here (pairput's, while a run
// holds that directory's turn), which keeps it on disk, so that a later run
// can tell the file a SIGKILL left as this program's; and told again when
// it was not made after all, another file having the name. A recorder that
// returns false (errno) forbids the name: EEXIST for another try.
struct scratchrecorder {
    bool (*before)(std::string_view dir, std::string_view name) = nullptr;
    void (*unmade)(std::string_view dir, std::string_view name) = nullptr;
};
void setscratchrecorder(scratchrecorder r);
bool recordscratch(std::string_view dir, std::string_view name);
void unrecordscratch(std::string_view dir, std::string_view name);
// The same by names relative to directory descriptors (AT_FDCWD for
// paths).
void removescratchat(std::string_view noted, int dirfd, const std::string& name);
bool renamescratchat(std::string_view noted, int fromdir, const std::string& from, int todir, const std::string& to);

// Removes every scratch file of this run that is still there. Only
// async-signal-safe calls: the handler of the signals that end the process
// runs it.
void dropscratches();
