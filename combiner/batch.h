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

// The read buffer of each of n data files (and of the profile, as one of
// two): memory is these (twice over for two inputs, each read on ahead
// into a second one) and about a hundred bytes per input, the two
// outputs' buffers of the text-file layer and, where threads read the
// inputs ahead of the merge, two chunks of sums per thread, whatever the
// files' lengths. About 1 MiB in all, so that the buffers of many inputs
// stay in the processor's caches, each a power of two from 2 KiB to 64 KiB.
constexpr std::size_t batchbuf(std::size_t n)
{
    std::size_t size = 65536;
    while (size > 2048 && size * n > (std::size_t{1} << 20))
        size /= 2;
    return size;
}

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
