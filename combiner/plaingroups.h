// The plain runs of many data files made by threads beside the engine, a
// group of inputs each: each thread refills and reads its own inputs a
// chunk of lines at a time, up to two chunks ahead, and adds up each line
// of its group; the engine adds the groups' sums line by line and writes
// them. The lines a run does not take (a line some input does not give
// plain, a sum past 16 bits, a write that failed) are given back: when a
// run ends, every input stands at the first line not taken, and only the
// engine reads them until the next run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dos/files/textin.h"

struct plaingroups;

// Threads for the inputs, each buffer of room for two chunks of the
// longest plain lines, one for each processor no other runnable thread
// wants, less one: nullptr where that leaves none, or no thread could be
// started, and the engine reads alone.
plaingroups* pgopen(std::span<textin* const> ins);
// Ends the threads; nothing to do for nullptr.
void pgclose(plaingroups* g);

// A run of at most want lines (1 or more) from where every input stands.
void pgbegin(plaingroups* g, int64_t want);
// The run's next chunk, waited for: how many of its *len lines every
// group gave whole, each group's sums of them in parts, as packed below.
int64_t pgnext(plaingroups* g, int64_t* len, std::span<const uint32_t* const>* parts);
// A group's sums of a line fit 16 bits each (a group stops at a line whose
// sums do not, as the whole sums would not fit either): the first in the
// lower half of a word, the second in the upper. The pair as sumsfit's
// word, to be added up over the groups.
inline uint64_t widesums(uint32_t packed) { return (packed & 0xFFFFu) | uint64_t{packed >> 16} << 32; }
// The first m lines' sums over every group's parts, as sumsfit's words,
// into sums.
void addparts(std::span<const uint32_t* const> parts, int64_t m, uint64_t* sums);
// The first m lines of that chunk taken. With fewer than its length, or
// with the last of the run's lines, the run ends: false, once every input
// stands at the first line not taken.
bool pgtake(plaingroups* g, int64_t m);

// For tests: the threads for inputs (0 none; -1 as the machine has
// processors) and the lines of a chunk (0 as the buffers hold).
void setplaingroups(int threads, int64_t chunk);
// For tests: the lines taken from the threads since the program began.
int64_t pgtaken();
