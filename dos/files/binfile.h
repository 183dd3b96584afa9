// Unbuffered binary files named by DOS names (see drives.h). A handle is
// the host file descriptor; nothing is translated on the way.
//
// Failures are results, never shown and never the program's end: -1, with
// errno saying why (EACCES for a read-only file bincreate may not replace).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fcntl.h>

#include "dos/files/newfile.h"

// A file's date and time stamp. DOS packs it into two words with two-second
// steps; here it is the modification time at the precision the host file
// system keeps, passed on whole.
struct ftime {
    int64_t sec = 0;
    long nsec = 0;
};

// Opens with the flags of open(2) (O_RDONLY, O_WRONLY, O_RDWR, O_CREAT); a
// created file may be read and written. The handle, or -1; a FIFO is not
// opened, and the open never waits.
int binopen(std::string_view dosname, int flags);

// Up to n bytes into buf: the count delivered (0 at the end), or -1.
int binread(int handle, void* buf, unsigned n);

// All n bytes from buf: n, or -1 when they could not all be written.
int binwrite(int handle, const void* buf, unsigned n);

// The rest of from, to its end, appended to to. Within one file system the
// kernel copies (copy_file_range), up to the length the source reports;
// whatever lies beyond, and every copy elsewhere, goes through buf. A copy
// of more than aheadevery bytes goes on to the disk as it is made (see
// syncahead.h). 0, or -1 when a read, a write or a sync on the way failed.
int bincopy(int from, int to, void* buf, unsigned n);

int binclose(int handle);                  // 0 or -1
int getftime(int handle, ftime* t);        // 0 or -1
int setftime(int handle, const ftime* t);  // 0 or -1

// A file's permission bits (the low nine bits of its mode). 0 or -1.
int getfmode(int handle, unsigned* mode);
int setfmode(int handle, unsigned mode);

// Holds a new file to take the place of dosname (newfile.h): -1, with
// nothing made, when the drive or the directory isn't there, when the name
// is held by anything but an ordinary file or a link (a directory, a
// device, a FIFO), when it is an ordinary file without write access
// (read-only), or when no file can be made in the directory.
int bincreate(std::string_view dosname, newfile* f);

// Whether the named file may be written by this process. Kept apart from
// binopen because a running program's file can't be opened for writing on
// Linux, yet may be read while its write access is what counts.
bool binwritable(std::string_view dosname);

// Whether the named entry itself (a link there is not followed) is the
// open file: same device and inode.
bool binsamefile(int handle, std::string_view dosname);
