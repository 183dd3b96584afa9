// The combine engine, for the screens and the command line alike: from a
// profile and data files D0..Dn-1 made with it (two from the screens, any
// number from the command line), the profile's duplicate and the summed
// data, as combining them two at a time from the left would make them:
// step s (1..n-1) takes the result of the step before (D0 for step 1) and
// Ds. Each input is opened once and read once, through one descriptor, the
// profile's counts and its duplicate from the same read.
//
// Where the files are, what a failure shows and how the outputs are put in
// place is the caller's: its face (below). A failure the engine meets is
// handed to the face as a fault, the one of the lowest step that fails,
// since where a step would have stopped the steps above it would never
// have run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/types.h>

#include "dos/files/textin.h"

struct tfile;

// The profile's counts: the question count, the block base and the sum of
// the choice counts.
struct procounts {
    uint16_t q = 0, demog = 0;
    int64_t s = 0;
};

// Header fields 1, 3, 4 and 5 of a data file; field 2 gives way to the
// profile's question count.
struct dataheader {
    std::array<int16_t, 4> f{1, 0, 0, 0};
};
constexpr std::array<int, 4> fieldno{1, 3, 4, 5};

// One input as the engine reads it: its reader, and the lines begun so far.
struct source {
    textin* r = nullptr;
    int64_t line = 0;
};

enum class fault {
    // The profile: it cannot be opened, or read to its end (err); it is
    // empty; a count of its first line (field 1 or 2) is past 16 bits; the
    // line lacks its two commas; more than 99 questions (a); it ends before
    // question a; a question line (line) has no choice count after a comma;
    // that count is past 16 bits; it ends inside question a of b choices.
    proopen,
    proread,
    proempty,
    countrange,
    nocounts,
    manyquestions,
    endsbefore,
    nochoices,
    choicerange,
    endsinside,
    // Data file input: it cannot be opened (err); it is data file a again
    // (by another name or a link), which the face refuses; nothing can be
    // read from its header; the header has a fields; field is outside 16
    // bits; the sum a + b of field does not fit at step.
    dataopen,
    twice,
    dataempty,
    fields,
    fieldrange,
    headersum,
    // A body line of input: it ends after a of b body lines (or a read
    // failed, err); line has no comma; a number outside 16 bits; the sum
    // a + b of number field (1 or 2) of output line j does not fit at step;
    // the result of the step before ends after a lines.
    bodyshort,
    nocomma,
    bodyrange,
    bodysum,
    stepshort,
    // The summed data could not be written (err).
    write,
};

struct failure {
    fault what = fault::proopen;
    std::size_t input = 0;  // the data file, 0 for D0
    int step = 0;
    int64_t line = 0;  // the input's line it is met at
    int err = 0;       // errno of an open, read or write
    int field = 0;
    int64_t a = 0, b = 0, j = 0;
};

// What the caller decides: a table of its routines, each given ctx. A
// call that returns false ends the run, the face having said why; a
// failure the face is told of ends it too (a face may end the program
// there and then). A table, not a class with virtual calls, as a run may
// meet its failure with no descriptor left, when a sanitizer's check of a
// virtual call's object cannot run.
struct combineface {
    void* ctx = nullptr;
    // The profile, and data file k, opened for reading: nullptr with errno
    // (or, for a data file, the failure in *why) when it cannot be. Each
    // stays open until closeinputs.
    textin* (*openprofile)(void* ctx);
    textin* (*opendata)(void* ctx, std::size_t k, failure* why);
    void (*closeprofile)(void* ctx);
    void (*closeinputs)(void* ctx);
    // Before the profile is read: where its duplicate goes (*dup nullptr
    // for none); after, the duplicate complete.
    bool (*duplicate)(void* ctx, tfile** dup);
    bool (*duplicated)(void* ctx);
    // After every header passed: where the summed data go (*out nullptr to
    // only see whether the combine goes through), then put in place.
    bool (*output)(void* ctx, tfile** out);
    bool (*putinplace)(void* ctx);
    void (*failed)(void* ctx, const failure& f);
    // Body lines made so far of all steps.
    void (*progress)(void* ctx, int64_t done, int64_t total);
};

// The table of an object's routines of those names.
template <class T>
combineface faceof(T* f)
{
    return {f,
            [](void* c) { return static_cast<T*>(c)->openprofile(); },
            [](void* c, std::size_t k, failure* why) { return static_cast<T*>(c)->opendata(k, why); },
            [](void* c) { static_cast<T*>(c)->closeprofile(); },
            [](void* c) { static_cast<T*>(c)->closeinputs(); },
            [](void* c, tfile** dup) { return static_cast<T*>(c)->duplicate(dup); },
            [](void* c) { return static_cast<T*>(c)->duplicated(); },
            [](void* c, tfile** out) { return static_cast<T*>(c)->output(out); },
            [](void* c) { return static_cast<T*>(c)->putinplace(); },
            [](void* c, const failure& f) { static_cast<T*>(c)->failed(f); },
            [](void* c, int64_t done, int64_t total) { static_cast<T*>(c)->progress(done, total); }};
}

// Which file an open input is, by its descriptor: for the faces' question
// whether an output's name holds the profile the run reads.
struct inputid {
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;
};
inputid idof(const textin* r);
// The file st describes is that input.
bool isinput(const struct stat& st, const inputid& id);
// The file at the host path is that input, through any link or second
// name; false when there is none.
bool holds(const std::string& path, const inputid& id);

// What a combine found, for a caller that says so.
struct combined {
    procounts pc;
    dataheader sum;              // the top step's
    int64_t max = 0;             // its body lines
    std::vector<int64_t> lines;  // body lines read from each data file
};

// Walk the profile, pass the headers, merge the bodies, put the outputs in
// place: true when the outputs are in place (or, with none, would be).
// n, the number of data files, is 2 or more.
bool combinefiles(combineface& face, std::size_t n, combined* result);

// The pieces a check of single files uses.
// The profile walked from its first line, each character the walk takes
// copied to dup (unless nullptr); false with *why.
bool walkprofile(source* in, tfile* dup, procounts* pc, failure* why);
// Data file k's header line, as the combine reads it; false with *why.
bool readheader(source* in, std::size_t k, dataheader* hd, failure* why);
// The header pass of step s from the header before (left) and its right
// side's: its flags, summed header and length. False, with *why for the
// first field, when a field's sum would not fit; such a sum is kept
// wrapped, so that a check can go on.
struct step {
    int64_t max = 0;         // body lines the step writes
    bool bigdemog1 = false;  // only the left side's field 3 is above 0
    bool bigdemog2 = false;  // only the right side's
    int64_t j = 0;           // body lines made so far
    dataheader sum;          // the step's summed header
};
bool planstep(const procounts& pc, const dataheader& left, const dataheader& right, int s, step* st, failure* why);
// Body lines step st reads from its right side (or, with left, from D0).
int64_t needed(const step& st, int64_t bypass, bool left);
// One body line into its two numbers by the full rule; false with the
// fault (bodyshort, nocomma, bodyrange) in *why, the line in why->line.
bool getnumstr(source* in, int16_t* n1, int16_t* n2, failure* why);
// The rest of a line, to its newline or the end of the text.
void restofline(source* in);
