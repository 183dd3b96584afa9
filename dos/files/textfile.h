// Buffered DOS text files. On reading, carriage returns are dropped and
// Ctrl-Z ends the file; on writing, each newline becomes CR LF. Every name
// is a DOS name: matched regardless of case, and an output replaces the
// file its DOS name already matches instead of adding a second one; other
// case variants go, unless the run reads them.
//
// Failures are results, never shown and never the program's end: nullptr or
// false.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <sys/stat.h>
#include <sys/types.h>

#include "dos/files/newfile.h"
#include "dos/files/textin.h"

// The size of a file's buffer: the largest block read or written at once.
constexpr std::size_t tbufsize = 131072;

// One open file of a fixed pool, with its own buffer of tbufsize. Callers
// use the functions below, those of textscan.h and, for reading, those of
// textin.h only; the reads and writes of single characters and the access
// to the buffer itself are inline, being the engine's inner loops.
// The buffer belongs to the slot and is never cleared: only the bytes up
// to len are ever read.
struct tfile : textin {
    bool used = false;
    bool writing = false;
    bool behind = true;            // tflushfor's full buffers written by a thread (tsmallwrites)
    off_t written = 0, ahead = 0;  // bytes written; of them, handed on to go to the disk
};

// Open for reading; nullptr when there is no such regular file. A
// directory, FIFO or device of that name is not opened, and the open never
// waits.
tfile* topen(std::string_view dosname);

// Open for reading a file that is no input of the run, such as the
// settings file read at the start: not counted among the files read.
tfile* topenaside(std::string_view dosname);

// Create for writing, emptying an existing regular file in place (through
// a link, if it is one); nullptr on failure, and a directory, FIFO or
// device of that name is left as it is.
tfile* tcreate(std::string_view dosname);

// Create a new file of a unique name in the current directory, never one
// that exists (holdnamed, newfile.h), so no link is followed and no other
// run shares it; its name is put in *name. It stays this run's scratch file until trename
// gives it another name or tdiscard removes it: a signal that ends the
// process meanwhile removes it.
tfile* tcreateunique(std::string* name);

// The same in the directory dir, a host path as given: *name is then
// dir/ and the new file's own name.
tfile* tcreateuniquein(std::string_view dir, std::string* name);

// f, made by tcreateunique, is to replace the file at the host path old:
// the pages old holds in the page cache go while f is written
// (dropahead.h), so that the rename over it waits for none. reads tells
// whether old is one of the run's inputs, which keep theirs; empty, the
// files topen opened count.
void treplaces(tfile* f, const std::string& old, const std::function<bool(const struct stat&)>& reads = {});

// Removes a file made by tcreateunique, by its exact name.
void tdiscard(std::string_view name);

// Every file topen opened is one this run reads, known by its identity
// (through any name or link). A case variant that an output's name also
// matches is removed by tcreate, trename and tremove only when it is none
// of these; the file tremove names is kept too when it is one.
bool twasread(std::string_view dosname);

// A new run: the files read so far no longer count as its inputs.
void tforgetreads();

bool tputcslow(tfile* f, char c);

// One character, or -1 at the end of the text (or a read error), by the
// rule of textin.h.
inline int tgetc(tfile* f) { return tinchar(f); }

// One line into buf: at most buf.size() - 1 characters, the newline
// included, then a zero byte. The rest of a longer line is read and
// dropped, so it still counts as one line. False when nothing could be read.
bool tgets(tfile* f, std::span<char> buf);

// False once any write to f has failed.
inline bool tputc(tfile* f, char c)
{
    if (c == '\n' || f->len == f->buf.size() || f->failed)
        return tputcslow(f, c);
    f->buf[f->len++] = c;
    return true;
}
bool tputs(tfile* f, std::string_view s);

// Text as a file holds it (textin.h's tpeek), written as a character at a
// time through tgetc and tputc would write it: carriage returns dropped,
// each newline CR LF. Stretches with CR LF line ends only, the usual case,
// are copied as they are. False once a write to f has failed.
bool tputtext(tfile* f, std::span<const char> raw);

// Writes the buffer out when it lacks room for n bytes (textscan.h): false
// once a write to f has failed, or when n is more than the buffer holds.
// A full buffer goes to a thread that writes it while the next one fills.
bool tflushfor(tfile* f, std::size_t n);

// For an input about to be read from its start to its end: a thread reads
// it on ahead (textin.h's tstartahead), into the slot's second buffer; the
// two are half their size each, so the memory stays that of one.
void treadahead(tfile* f);

// For a writer many times slower than the writes, before it writes: f's
// buffer a quarter of its size, each full one written at once. A thread
// writing behind would save it nothing, and the memory stays that of a
// small file, whatever f's length.
void tsmallwrites(tfile* f);

// The writes of f's full buffers, which go on behind its filling, done:
// false once one of them (or any write to f) has failed.
bool tsettle(tfile* f);

// Written data reaches the disk: buffer flushed and fsync'd.
bool tsync(tfile* f);

// f is written to its end but synced only later, after other work: its
// buffer written out now and, past one buffer, all of it sent on to the
// disk by its sync-ahead thread meanwhile, so that its tsync finds little
// left to do. A shorter file starts no thread for it: a 1,000-file batch
// whose profile's duplicate was synced that way took four times as long,
// its reads waiting on pages while that sync ran. False once a write to f
// has failed.
bool tahead(tfile* f);

// True when nothing went wrong with f, its close included.
bool tclose(tfile* f);
void tcloseall();

// A read or write on f has failed.
bool terror(const tfile* f);

// The errno of the latest failure of this layer, for the message after the
// screen (failnote.h): an open, a create, a read, a write, a sync, a close
// or a rename that failed. ENOENT for a name whose drive isn't there.
int tlasterror();

// Removes every file the DOS name matches that is a regular file (or a
// link to one) and none this run has read; true when the one the name
// picks was removed.
bool tremove(std::string_view dosname);

// One rename(2) over the file the target's DOS name matches (or to the
// target as spelled), by placenamed (newfile.h): a link there is
// replaced, never followed. The file
// put in place takes the permission bits of the regular file it replaces.
// Then no other file matches the target's name, but for files this run has
// read.
bool trename(std::string_view from, std::string_view to);

// A scratch file given the host path to as spelled, with no DOS name
// matching: one rename(2), a link there replaced, never followed; only a
// regular file is replaced, and the file put in place takes its bits.
bool trenamehost(std::string_view from, std::string_view to);

// The file the DOS name matches is one an output must not replace: this
// process may not write it, it has no write permission bit at all (what
// DOS calls read-only, which counts for the superuser too), or it is no
// regular file (a directory, device or FIFO). False when there is none.
bool tkeepsname(std::string_view dosname);

// The same of a host path as spelled, with no DOS name matching; errno is
// EACCES when it is the permission that keeps it.
bool tkeepshost(std::string_view path);

// The file open at fd is one this run has read (through any name or link);
// true too when that cannot be told.
bool tisread(int fd);

// The host path an output of the DOS name goes to: the file the name
// matches, else the name as spelled.
std::string toutputpath(std::string_view dosname);

// Removes the files the DOS name matches but the one it picks and those
// this run has read, as an output's writing does.
void tdropvariants(std::string_view dosname);

// Both names match existing files and they are one file.
bool tsamefile(std::string_view a, std::string_view b);

// Formatted writes with %c (char), %s (text) and %d (integer), and %% for
// a percent sign. The format is checked against the argument types when
// the program is compiled.
namespace tfmt {

template <class T>
constexpr char kind()
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, char>)
        return 'c';
    else if constexpr (std::is_integral_v<U> && !std::is_same_v<U, bool>)
        return 'd';
    else if constexpr (std::is_convertible_v<const U&, std::string_view>)
        return 's';
    else
        return '?';
}

template <class... A>
consteval bool matches(std::string_view f)
{
    constexpr char kinds[] = {kind<A>()..., 0};
    std::size_t k = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%')
            continue;
        if (++i == f.size())
            return false;
        if (f[i] == '%')
            continue;
        if (k >= sizeof...(A) || kinds[k] != f[i])
            return false;
        ++k;
    }
    return k == sizeof...(A);
}

struct arg {
    char kind;
    char c;
    long long d;
    std::string_view s;
};

template <class T>
arg makearg(const T& v)
{
    if constexpr (kind<T>() == 'c')
        return {'c', v, 0, {}};
    else if constexpr (kind<T>() == 'd')
        return {'d', 0, static_cast<long long>(v), {}};
    else
        return {'s', 0, 0, std::string_view(v)};
}

bool write(tfile* f, std::string_view fmt, std::span<const arg> args);

}  // namespace tfmt

template <class... A>
struct tformat {
    std::string_view s;
    template <class S>
    requires std::is_convertible_v<const S&, std::string_view>
    consteval tformat(const S& str) : s(str)
    {
        if (!tfmt::matches<A...>(s))
            throw "format does not match its arguments";
    }
};

template <class... A>
bool tprintf(tfile* f, tformat<std::type_identity_t<A>...> fmt, const A&... args)
{
    const tfmt::arg list[] = {tfmt::makearg(args)..., tfmt::arg{0, 0, 0, {}}};
    return tfmt::write(f, fmt.s, std::span<const tfmt::arg>(list, sizeof...(A)));
}
