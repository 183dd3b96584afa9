// Unbuffered binary files named by DOS names (see drives.h). A handle is
// the host file descriptor; nothing is translated on the way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fcntl.h>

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

// Deletes the named file when it is an ordinary file (never a device, a
// directory or a link). 0 or -1.
int binremove(std::string_view dosname);

// Up to n bytes into buf: the count delivered (0 at the end), or -1.
int binread(int handle, void* buf, unsigned n);

// All n bytes from buf: n, or -1 when they could not all be written.
int binwrite(int handle, const void* buf, unsigned n);

int binclose(int handle);                 // 0 or -1
int binchsize(int handle, int64_t size);  // 0 or -1
int getftime(int handle, ftime* t);       // 0 or -1
int setftime(int handle, const ftime* t); // 0 or -1

// A copied DOS program runs wherever it lands; a Linux file runs only with
// its execute bits. Gives the file of handle `to` the execute bits of the
// file of handle `from`, as far as the umask lets them. 0 or -1.
int keepexec(int from, int to);

// Whether the named file may be written by this process. Kept apart from
// binopen because a running program's file can't be opened for writing on
// Linux, yet may be read while its write access is what counts.
bool binwritable(std::string_view dosname);

// Replaces the test binwritable makes on the host path (nullptr restores
// the real one), so tests running as root can see a file without write
// access.
using writecheck = bool (*)(const std::string& hostpath);
void setwritecheck(writecheck check);

// Whether the named file is the open file itself (same device and inode).
bool binsamefile(int handle, std::string_view dosname);
