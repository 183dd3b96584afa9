#include "combiner/plaingroups.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "combiner/plainline.h"
#include "dos/shared/cpus.h"
#include "dos/shared/quietthread.h"
#include "dos/shared/spin.h"

namespace {

// Chunks a thread may have made that the engine has not taken.
constexpr int64_t ahead = 2;
// Beyond this many threads the engine's adding of their sums outweighs
// what one more saves.
constexpr int mostthreads = 16;

int seamthreads = -1;
int64_t seamchunk = 0;
int64_t takenlines = 0;  // for pgtaken

// A word one side rings and the other waits on: bumped after each change
// of what it guards. A wait spins a little first, as a chunk is often
// only microseconds away, then sleeps.
using bell = std::atomic<uint32_t>;
void ring(bell* b)
{
    b->fetch_add(1, std::memory_order_release);
    b->notify_all();
}
// The engine and its groups spin eight times as long as other waits: a
// sleeper's wake could take milliseconds (on a virtual machine whose
// processor had halted), and every group waits for the slowest. In 60
// runs of ten inputs each way, the usual spin gave three runs of 46 to 59
// ms against some 31; this one none over 37.
constexpr int groupspins = 8 * spinsbeforesleep;

void waitpast(bell* b, uint32_t seen)
{
    if (!spinuntil(groupspins, [&] { return b->load(std::memory_order_acquire) != seen; }))
        b->wait(seen, std::memory_order_acquire);
}

}  // namespace

struct pggroup {
    plaingroups* g = nullptr;
    std::size_t lo = 0, hi = 0;  // its inputs
    pthread_t thread{};
    uint32_t seen = 0;                  // the run it last took part in
    std::vector<uint32_t> parts;        // ahead chunks of sums, packed
    std::array<int64_t, ahead> made{};  // lines of each chunk given whole
    // Chunks made this run: made and parts of those are the engine's to
    // read.
    alignas(64) std::atomic<int64_t> ready{0};
    // Where each of its inputs stands and its last line's length, while a
    // chunk is made: written every line, so each group's own, a cache
    // line clear of anything else on either side.
    std::vector<const char*> at;
    std::vector<std::size_t> lens;
};

namespace {
constexpr std::size_t pad = 64 / sizeof(void*);
}

struct plaingroups {
    std::vector<textin*> ins;
    // Per input: the text before its buffer's start since the run began,
    // and where each chunk not yet taken starts in that text, so that a
    // refill keeps what may be given back and an end finds its line.
    std::vector<int64_t> base;
    std::vector<std::array<int64_t, ahead>> starts;
    std::vector<pggroup> groups;
    int64_t chunk = 0;
    // The engine's word to the threads, rung after each change of the run:
    // its number and lines, the chunks taken; that it ends, and the chunk
    // and line it ends at; that the threads are to end.
    alignas(64) bell togroups{0};
    std::atomic<uint32_t> run{0};
    std::atomic<int64_t> want{0}, taken{0};
    std::atomic<bool> ending{false}, quitting{false};
    std::atomic<int64_t> endchunk{0}, endline{0};
    // The threads' word to the engine, rung after a chunk made and after a
    // group stands where the run ended.
    alignas(64) bell toengine{0};
    std::atomic<std::size_t> stood{0};
    std::vector<const uint32_t*> views;  // pgnext's parts
};

namespace {

int64_t chunklen(const plaingroups* g, int64_t c) { return std::min(g->chunk, g->want.load() - c * g->chunk); }

// Input k refilled until a chunk of need characters lies ahead of where it
// stands, or no more comes; the text from where chunk oldest starts (or
// from where it stands, when it has no chunk not taken) kept.
void fillfor(plaingroups* g, std::size_t k, std::size_t need, int64_t oldest, int64_t c)
{
    textin* r = g->ins[k];
    while (r->len - r->pos < need && !r->atend) {
        std::size_t keep = oldest < c ? static_cast<std::size_t>(g->starts[k][oldest % ahead] - g->base[k]) : r->pos;
        std::size_t cur = r->pos;
        r->pos = keep;
        bool more = trefill(r);
        // The text kept now starts where the reader stands.
        std::size_t moved = keep - r->pos;
        g->base[k] += static_cast<int64_t>(moved);
        r->pos = cur - moved;
        if (!more)
            break;
    }
}

// Chunk c of group w: how many of its lines every input of the group gave
// whole with sums that fit, those sums in the chunk's part of w.
int64_t makechunk(plaingroups* g, pggroup* w, int64_t c, int64_t oldest)
{
    int64_t lines = chunklen(g, c);
    for (std::size_t k = w->lo; k < w->hi; ++k) {
        fillfor(g, k, static_cast<std::size_t>(lines) * plainmax, oldest, c);
        textin* r = g->ins[k];
        lines = std::min<int64_t>(lines, static_cast<int64_t>((r->len - r->pos) / plainmax));
        g->starts[k][c % ahead] = g->base[k] + static_cast<int64_t>(r->pos);
        w->at[pad + k - w->lo] = tat(r);
    }
    uint32_t* out = w->parts.data() + (c % ahead) * g->chunk;
    auto put = [&out](uint64_t sums) {
        if (!sumsfit(sums))
            return false;
        *out++ = static_cast<uint32_t>(sums | sums >> 16);
        return true;
    };
    const char** at = w->at.data() + pad;
    std::size_t* lens = w->lens.data() + pad;
    std::size_t n = w->hi - w->lo;
    int64_t made = 0;
#if defined(PLAIN_SSSE3)
    if (hasssse3() && n == 1)
        made = plainlineofx(at, lines, put);
    else if (hasssse3())
        made = plainlinesofx(at, lens, n, lines, put);
    else
#endif
        made = plainlinesof(at, lens, n, lines, put);
    for (std::size_t k = w->lo; k < w->hi; ++k)
        tskipto(g->ins[k], at[k - w->lo]);
    return made;
}

// Every input of w put at line m of chunk c, unless it stands there.
void standat(plaingroups* g, pggroup* w, int64_t c, int64_t m)
{
    if (w->ready == c + 1 && w->made[c % ahead] == m)
        return;
    for (std::size_t k = w->lo; k < w->hi; ++k) {
        textin* r = g->ins[k];
        r->pos = static_cast<std::size_t>(g->starts[k][c % ahead] - g->base[k]);
        const char* p = tat(r);
        for (int64_t i = 0; i < m; ++i) {
            uint64_t digits;
            p += plainat(p, &digits);
        }
        tskipto(r, p);
    }
}

void* grouploop(void* arg)
{
    auto* w = static_cast<pggroup*>(arg);
    plaingroups* g = w->g;
    for (;;) {
        uint32_t b = g->togroups.load(std::memory_order_acquire);
        if (g->quitting)
            break;
        if (g->run == w->seen) {
            waitpast(&g->togroups, b);
            continue;
        }
        w->seen = g->run;
        int64_t want = g->want;
        // A group that could not give a whole chunk makes no more.
        bool stopped = false;
        for (int64_t c = 0;;) {
            b = g->togroups.load(std::memory_order_acquire);
            if (g->ending)
                break;
            int64_t oldest = g->taken;
            if (stopped || c * g->chunk >= want || c >= oldest + ahead) {
                waitpast(&g->togroups, b);
                continue;
            }
            int64_t made = makechunk(g, w, c, oldest);
            w->made[c % ahead] = made;
            w->ready.store(c + 1, std::memory_order_release);
            ring(&g->toengine);
            stopped = made < chunklen(g, c);
            ++c;
        }
        standat(g, w, g->endchunk, g->endline);
        g->stood.fetch_add(1, std::memory_order_release);
        ring(&g->toengine);
    }
    return nullptr;
}

}  // namespace

plaingroups* pgopen(std::span<textin* const> ins)
{
    std::size_t n = ins.size();
    // A thread that has to wait for a processor holds up every chunk of
    // the run: only the processors free now, less the engine's own, so on
    // a busy machine the engine reads alone.
    int threads = seamthreads >= 0 ? seamthreads : std::min(idleprocessors() - 1, mostthreads);
    threads = std::min<int>(threads, static_cast<int>(n));
    std::size_t room = SIZE_MAX;
    for (const textin* r : ins)
        room = std::min(room, r->buf.size());
    int64_t chunk = static_cast<int64_t>(room / (ahead * plainmax));
    if (seamchunk > 0)
        chunk = std::min(chunk, seamchunk);
    if (threads < 1 || chunk < 1)
        return nullptr;
    auto* g = new plaingroups;
    g->ins.assign(ins.begin(), ins.end());
    g->base.assign(n, 0);
    g->starts.assign(n, {});
    g->chunk = chunk;
    g->groups = std::vector<pggroup>(static_cast<std::size_t>(threads));
    std::size_t started = 0;
    for (std::size_t t = 0; t < g->groups.size(); ++t) {
        pggroup& w = g->groups[t];
        w.g = g;
        w.lo = n * t / g->groups.size();
        w.hi = n * (t + 1) / g->groups.size();
        w.parts.assign(static_cast<std::size_t>(ahead * chunk), 0);
        w.at.assign(w.hi - w.lo + 2 * pad, nullptr);
        w.lens.assign(w.hi - w.lo + 2 * pad, 0);
        if (!startquiet(&w.thread, grouploop, &w))
            break;
        ++started;
    }
    if (started < g->groups.size()) {
        g->quitting = true;
        ring(&g->togroups);
        for (std::size_t t = 0; t < started; ++t)
            pthread_join(g->groups[t].thread, nullptr);
        delete g;
        return nullptr;
    }
    return g;
}

void pgclose(plaingroups* g)
{
    if (!g)
        return;
    g->quitting = true;
    ring(&g->togroups);
    for (pggroup& w : g->groups)
        pthread_join(w.thread, nullptr);
    delete g;
}

void pgbegin(plaingroups* g, int64_t want)
{
    g->want = want;
    g->taken = 0;
    g->ending = false;
    g->stood = 0;
    std::fill(g->base.begin(), g->base.end(), 0);
    for (pggroup& w : g->groups)
        w.ready = 0;
    g->run.fetch_add(1);
    ring(&g->togroups);
}

int64_t pgnext(plaingroups* g, int64_t* len, std::span<const uint32_t* const>* parts)
{
    int64_t c = g->taken;
    for (;;) {
        uint32_t b = g->toengine.load(std::memory_order_acquire);
        bool all = true;
        for (const pggroup& w : g->groups)
            all = all && w.ready.load(std::memory_order_acquire) > c;
        if (all)
            break;
        waitpast(&g->toengine, b);
    }
    int64_t m = chunklen(g, c);
    *len = m;
    g->views.clear();
    for (const pggroup& w : g->groups) {
        m = std::min(m, w.made[c % ahead]);
        g->views.push_back(w.parts.data() + (c % ahead) * g->chunk);
    }
    *parts = g->views;
    return m;
}

bool pgtake(plaingroups* g, int64_t m)
{
    takenlines += m;
    int64_t c = g->taken;
    if (m == chunklen(g, c) && (c + 1) * g->chunk < g->want) {
        g->taken.store(c + 1, std::memory_order_release);
        ring(&g->togroups);
        return true;
    }
    g->endchunk = c;
    g->endline = m;
    g->ending.store(true, std::memory_order_release);
    ring(&g->togroups);
    for (;;) {
        uint32_t b = g->toengine.load(std::memory_order_acquire);
        if (g->stood.load(std::memory_order_acquire) == g->groups.size())
            break;
        waitpast(&g->toengine, b);
    }
    return false;
}

void addparts(std::span<const uint32_t* const> parts, int64_t m, uint64_t* sums)
{
    int64_t i = 0;
#if defined(__SSE2__)
    // Four lines at once: each half of a packed word made a lane of 32
    // bits, which sixteen groups of 16-bit sums cannot fill.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= m; i += 4) {
        __m128i first = zero, second = zero;
        for (const uint32_t* part : parts) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(part + i));
            first = _mm_add_epi32(first, _mm_unpacklo_epi16(v, zero));
            second = _mm_add_epi32(second, _mm_unpackhi_epi16(v, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i + 2), second);
    }
#endif
    for (; i < m; ++i) {
        uint64_t sum = 0;
        for (const uint32_t* part : parts)
            sum += widesums(part[i]);
        sums[i] = sum;
    }
}

void setplaingroups(int threads, int64_t chunk)
{
    seamthreads = threads;
    seamchunk = chunk;
}

int64_t pgtaken() { return takenlines; }
