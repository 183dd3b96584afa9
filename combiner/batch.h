// The combiner from the command line: any number of data files combined in
// one pass, exactly as combining them two at a time from the left with the
// screens would, or only checked. Names are host paths as given; no screen,
// no terminal, no settings file.
//
// Failures are reported on standard error, one line each, and end in the
// status returned: 0 when all went well, 1 otherwise.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// The read buffer of each data file (and of the profile): memory is this
// and about a hundred bytes per input, and the two outputs' buffers of the
// text-file layer, whatever the files' lengths.
constexpr std::size_t batchbuf = 16384;

struct batchrun {
    std::string_view outdir = ".";  // where combined.pro and combined.dta go
    const char* profile = "";
    std::span<const char* const> data;  // the data files, in the order combined
    bool verbose = false;               // what was combined, on standard output
};

// Writes outdir/combined.pro and outdir/combined.dta, both or neither.
int batchcombine(const batchrun& r);

// Reads every data file as batchcombine would and reports every problem
// found; writes nothing.
int batchcheck(const batchrun& r);
