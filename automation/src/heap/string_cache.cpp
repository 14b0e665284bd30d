// SPDX-License-Identifier: MIT
// The string cache's bookkeeping behind string_cache.h's inline forms: each
// class's stack and runs of blocks, the thread's bound, whether the process
// caches, and giving a cache back on a flush and at thread exit.
#include "heap/string_cache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include "heap/address_order.h"
#include "heap/layer_heap.h"

#if defined(__SANITIZE_ADDRESS__)
#define AUTOMATION_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AUTOMATION_ASAN 1
#endif
#endif

#if AUTOMATION_STRING_CACHE && __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define AUTOMATION_SEES_MEMCHECK 1
#endif

namespace automation::detail {
namespace {

void* AllocateExact(std::size_t cb) noexcept { return AllocateBlock(AUTOMATION_BLOCK_STRING, cb); }

void FreeToAllocator(void* pv) noexcept { FreeBlock(AUTOMATION_BLOCK_STRING, pv); }

#if AUTOMATION_STRING_CACHE

using string_cache::ClassOf;
using string_cache::Front;
using string_cache::kClasses;
using string_cache::kClassShift;
using string_cache::t_pFront;

// A thread's cache holds at most so many bytes of blocks unless a program
// sets another bound.
constexpr std::int64_t kDefaultBytesPerThread = std::int64_t{128} << 20;

constexpr bool Cacheable(std::size_t cb) noexcept { return cb <= kLargestCachedStringBlock; }

// The size of class c's blocks, the largest it holds, so that any block of
// a class fits any size of it.
constexpr std::size_t BytesOfClass(std::size_t c) noexcept {
    return std::min((c + 1) << kClassShift, kLargestCachedStringBlock);
}
static_assert(ClassOf(kLargestCachedStringBlock) == kClasses - 1);

// Unopened until the thread first frees a string; open while it caches;
// flushing while a flush gives its blocks back; closed once released at
// thread exit, or from the start when the process does not cache. Blocks
// are only ever added and taken while open: while a flush or the release
// hands blocks to the allocator, whose free may call back into the layer,
// the thread's strings are made and freed by the allocator as if there were
// no cache.
enum class Phase : std::uint8_t { kUnopened, kOpen, kFlushing, kClosed };

// The cached blocks of one class are kept as pointers apart from the
// blocks: taking one reads no freed memory, and a run of takes walks the
// pointers in order instead of chasing links through blocks that have left
// the processor's caches. They are handed out in address order, so that a
// batch of strings freed in any order (a shuffled table's, an array's
// column by column) is made again in memory order rather than scattered
// through the heap, and no call orders more than a bounded number of them:
//  - the stack: at most kStackCapacity blocks, taken and given at its end
//    (in the thread's front, string_cache.h), the last given first;
//  - the runs: every other block, in runs each in address order, a run a
//    list of chunks. A full stack is sorted into a run as a block is given
//    (see RunFromStack); an empty one is filled from the runs, the highest
//    addresses first, a batch at a time (see FillStack), so that the stack
//    holds them in order.
// Once a run is added, the take that comes next sorts the stack into the
// runs too, so that what a batch left on the stack is handed out in its
// place among the rest; otherwise the blocks given since the stack was
// filled are taken first, as they came.
//
// The front's floor and limit make each inline take and give one
// comparison, and send to the slow paths just the calls that have more to
// do (see FitFront): the take from an empty stack or after a new run, and
// the give to a full stack.
constexpr std::int64_t kStackCapacity = 1024;

// A piece of a run: count blocks in address order in the kStackCapacity
// slots after it, cRoom of the thread's bound taken for them. Its lower
// neighbour holds the run's blocks below it. An emptied chunk is kept for
// the next (on its class's list of spares, linked the same way), so that
// the stack and the runs trade blocks without a call to the C allocator,
// nor the page faults of memory it got anew.
struct Chunk {
    Chunk* pLower;
    std::int64_t count;
    std::int64_t cRoom;

    void** Slots() noexcept { return reinterpret_cast<void**>(this + 1); }
};

// A run's chunks from its highest, which is taken from (at its end), to its
// lowest; pvHighest is the highest block left, the run's key among the runs.
struct Run {
    void* pvHighest;
    Chunk* pHighest;
    Chunk* pLowest;
};

struct ClassStack {
    void** ppvSlots;
    std::int64_t capacity;
    // The runs, a heap by their highest block (the highest first).
    Run* pRuns;
    std::int32_t cRuns;
    std::int32_t cRunsRoom;
    std::int32_t iLastRun;  // the run the last chunk went into, or -1
    std::int64_t cInRuns;   // blocks in the runs
    Chunk* pSpares;         // emptied chunks
    bool fNewRun;           // a run added since the stack was last filled
};

// Trivial, so that reaching it costs no initialisation check.
struct ThreadCache {
    Front front;
    std::array<ClassStack, kClasses> classes;
    // What the stacks and chunks have room for, which bounds what they
    // hold: they grow only while the thread's bound allows, so taking and
    // giving blocks needs no count of bytes.
    std::int64_t cbRoom;
    Phase phase;
};

constinit thread_local ThreadCache t_cache{};

// The front of a thread without a cache: nothing to take, no room to give.
// Never written: the inline forms stop before they would.
constinit Front g_noFront{};

// Whether the process caches: decided once, the same for every thread, so
// that a block made on one thread has its class's size wherever it is freed.
enum class Decision : std::uint8_t { kUndecided, kCache, kStepAside };
constinit std::atomic<Decision> g_decision{Decision::kUndecided};

// The bound a program set; read only when a stack grows.
constinit std::atomic<std::int64_t> g_cbBound{kDefaultBytesPerThread};

std::int64_t BytesPerThread() noexcept { return g_cbBound.load(std::memory_order_relaxed); }

// Under a memory tool (AddressSanitizer, valgrind's memcheck) every string
// is a block of its own, freed at once, so that the tool tells a use after
// free and a double free as it always has. A freed block handed straight
// to the next string of its size would skip the tool's quarantine: a write
// through the freed string would change the new one, and a second free
// would free it, with no report. An allocator that asks to see every
// string sees them so too.
// Out of line and cold: it runs once a process.
[[gnu::noinline, gnu::cold]] Decision Decide() noexcept {
#ifdef AUTOMATION_ASAN
    return Decision::kStepAside;
#else
#ifdef AUTOMATION_SEES_MEMCHECK
    // Only memcheck answers its own request (1: the bits were read); the
    // rest of valgrind's tools, the profilers among them, leave it at 0 and
    // see the program as it runs.
    unsigned char bProbe = 0;
    unsigned char bBits = 0;
    if (VALGRIND_GET_VBITS(&bProbe, &bBits, 1) == 1) {
        return Decision::kStepAside;
    }
#endif
    return AllocatorSeesEveryString() ? Decision::kStepAside : Decision::kCache;
#endif
}

bool ProcessCaches() noexcept {
    Decision decision = g_decision.load(std::memory_order_relaxed);
    if (decision == Decision::kUndecided) {
        decision = Decide();
        g_decision.store(decision, std::memory_order_relaxed);
    }
    return decision == Decision::kCache;
}

std::int64_t CountOf(const ThreadCache& cache, std::size_t c) noexcept {
    return cache.front.tops[c] - cache.classes[c].ppvSlots;
}

// Sets the floor and limit of class c's front (see ClassStack): a take is
// inline while the stack has a block and no run is new, a give while the
// stack has room.
void FitFront(ThreadCache& cache, std::size_t c) noexcept {
    const ClassStack& stack = cache.classes[c];
    cache.front.takeFloors[c] = stack.ppvSlots + (stack.fNewRun ? stack.capacity : 0);
    cache.front.giveLimits[c] = stack.ppvSlots + stack.capacity;
}

// Room in the thread's bound for cBlocks more of class c, taken if there is.
bool TakeRoom(ThreadCache& cache, std::size_t c, std::int64_t cBlocks) noexcept {
    const std::int64_t cb = cBlocks * static_cast<std::int64_t>(BytesOfClass(c));
    if (cache.cbRoom + cb > BytesPerThread()) {
        return false;
    }
    cache.cbRoom += cb;
    return true;
}

void GiveRoomBack(ThreadCache& cache, std::size_t c, std::int64_t cBlocks) noexcept {
    cache.cbRoom -= cBlocks * static_cast<std::int64_t>(BytesOfClass(c));
}

// The runs' heap, by their highest block. Moving a run moves iLastRun with it.
bool Above(const Run& a, const Run& b) noexcept { return std::greater<>{}(a.pvHighest, b.pvHighest); }

void SwapRuns(ClassStack& stack, std::int32_t i, std::int32_t j) noexcept {
    std::swap(stack.pRuns[i], stack.pRuns[j]);
    if (stack.iLastRun == i || stack.iLastRun == j) {
        stack.iLastRun = stack.iLastRun == i ? j : i;
    }
}

void SiftUp(ClassStack& stack, std::int32_t i) noexcept {
    while (i > 0 && Above(stack.pRuns[i], stack.pRuns[(i - 1) / 2])) {
        SwapRuns(stack, i, (i - 1) / 2);
        i = (i - 1) / 2;
    }
}

void SiftDown(ClassStack& stack, std::int32_t i) noexcept {
    for (;;) {
        std::int32_t iHighest = i;
        for (const std::int32_t iChild : {2 * i + 1, 2 * i + 2}) {
            if (iChild < stack.cRuns && Above(stack.pRuns[iChild], stack.pRuns[iHighest])) {
                iHighest = iChild;
            }
        }
        if (iHighest == i) {
            return;
        }
        SwapRuns(stack, i, iHighest);
        i = iHighest;
    }
}

// A run of one chunk, added to the heap; false when memory for the heap
// runs out.
bool AddRun(ClassStack& stack, Chunk* pChunk) noexcept {
    if (stack.cRuns == stack.cRunsRoom) {
        const std::int32_t cRoom = std::max<std::int32_t>(16, 2 * stack.cRunsRoom);
        void* pvRuns = std::realloc(static_cast<void*>(stack.pRuns),  // NOLINT(*-no-malloc): the cache's bookkeeping
                                    static_cast<std::size_t>(cRoom) * sizeof(Run));
        if (pvRuns == nullptr) {
            return false;
        }
        stack.pRuns = static_cast<Run*>(pvRuns);
        stack.cRunsRoom = cRoom;
    }
    const std::int32_t i = stack.cRuns++;
    stack.pRuns[i] = Run{pChunk->Slots()[pChunk->count - 1], pChunk, pChunk};
    stack.iLastRun = i;
    SiftUp(stack, i);
    return true;
}

// Adds a chunk in address order to the runs: on top of the run the last
// chunk went into when it lies above all of it, below it when it lies below
// (so a batch freed in order, either way, stays one run), else as a run of
// its own.
bool AddChunk(ClassStack& stack, Chunk* pChunk) noexcept {
    void* const pvLowest = pChunk->Slots()[0];
    void* const pvHighest = pChunk->Slots()[pChunk->count - 1];
    if (stack.iLastRun >= 0) {
        Run& last = stack.pRuns[stack.iLastRun];
        if (std::greater<>{}(pvLowest, last.pvHighest)) {
            pChunk->pLower = last.pHighest;
            last.pHighest = pChunk;
            last.pvHighest = pvHighest;
            SiftUp(stack, stack.iLastRun);
            return true;
        }
        if (std::less<>{}(pvHighest, last.pLowest->Slots()[0])) {
            pChunk->pLower = nullptr;
            last.pLowest->pLower = pChunk;
            last.pLowest = pChunk;
            return true;
        }
    }
    pChunk->pLower = nullptr;
    return AddRun(stack, pChunk);
}

// Sorts the blocks of class c's stack into a chunk of the runs, which
// leaves the stack empty: at most kStackCapacity blocks put in order (see
// address_order.h). False, the stack as it was, when the bound or memory
// gives no room for them. Out of line: once every kStackCapacity blocks.
[[gnu::noinline]] bool RunFromStack(ThreadCache& cache, std::size_t c) noexcept {
    ClassStack& stack = cache.classes[c];
    const std::int64_t count = CountOf(cache, c);
    if (count == 0) {
        return true;
    }
    if (!TakeRoom(cache, c, count)) {
        return false;
    }
    Chunk* pChunk = stack.pSpares;
    if (pChunk != nullptr) {
        stack.pSpares = pChunk->pLower;
    } else {
        pChunk = static_cast<Chunk*>(std::malloc(  // NOLINT(*-no-malloc): the cache's own bookkeeping
            sizeof(Chunk) + static_cast<std::size_t>(kStackCapacity) * sizeof(void*)));
    }
    if (pChunk == nullptr) {
        GiveRoomBack(cache, c, count);
        return false;
    }
    *pChunk = Chunk{nullptr, count, count};
    void** ppvOrdered = OrderAddresses(stack.ppvSlots, pChunk->Slots(), static_cast<std::size_t>(count));
    if (ppvOrdered != pChunk->Slots()) {
        std::memcpy(static_cast<void*>(pChunk->Slots()), static_cast<const void*>(ppvOrdered),
                    static_cast<std::size_t>(count) * sizeof(void*));
    }
    if (!AddChunk(stack, pChunk)) {
        if (ppvOrdered != stack.ppvSlots) {
            std::memcpy(static_cast<void*>(stack.ppvSlots), static_cast<const void*>(ppvOrdered),
                        static_cast<std::size_t>(count) * sizeof(void*));
        }
        pChunk->pLower = stack.pSpares;
        stack.pSpares = pChunk;
        GiveRoomBack(cache, c, count);
        return false;
    }
    stack.cInRuns += count;
    stack.fNewRun = true;
    cache.front.tops[c] = stack.ppvSlots;
    return true;
}

// After blocks were taken from the end of run's highest chunk: frees the
// chunk if that emptied it and sets the run's key. True when the run is
// empty.
bool AfterTaking(ThreadCache& cache, std::size_t c, Run& run) noexcept {
    ClassStack& stack = cache.classes[c];
    Chunk* pChunk = run.pHighest;
    if (pChunk->count == 0) {
        run.pHighest = pChunk->pLower;
        GiveRoomBack(cache, c, pChunk->cRoom);
        pChunk->pLower = stack.pSpares;
        stack.pSpares = pChunk;
        if (run.pHighest == nullptr) {
            return true;
        }
    }
    run.pvHighest = run.pHighest->Slots()[run.pHighest->count - 1];
    return false;
}

// Takes run i, emptied, off the heap.
void DropRun(ClassStack& stack, std::int32_t i) noexcept {
    if (stack.iLastRun == i) {
        stack.iLastRun = -1;
    }
    SwapRuns(stack, i, --stack.cRuns);
    if (i < stack.cRuns) {
        SiftDown(stack, i);
        SiftUp(stack, i);
    }
}

// Moves the highest cBlocks of one run, at most its highest chunk's, to
// ppvTo in order: a run freed in order either way is copied a chunk at a
// time.
void MoveFromOneRun(ThreadCache& cache, std::size_t c, std::int64_t cBlocks, void** ppvTo) noexcept {
    ClassStack& stack = cache.classes[c];
    Run& run = stack.pRuns[0];
    Chunk* pChunk = run.pHighest;
    pChunk->count -= cBlocks;
    std::memcpy(static_cast<void*>(ppvTo), static_cast<const void*>(pChunk->Slots() + pChunk->count),
                static_cast<std::size_t>(cBlocks) * sizeof(void*));
    stack.cInRuns -= cBlocks;
    if (AfterTaking(cache, c, run)) {
        DropRun(stack, 0);
    }
}

// Merges the highest blocks of the two highest runs into ppvSlots[0, i),
// from i down, while they lie above every other run, until i blocks are
// moved or a highest chunk of the two is emptied: an array's strings freed
// column by column are two runs side by side, merged without a step through
// the heap for each block. Gives how many were moved.
std::int64_t MergeTopTwoRuns(ThreadCache& cache, std::size_t c, std::int64_t i, void** ppvSlots) noexcept {
    ClassStack& stack = cache.classes[c];
    const std::int32_t iSecond = stack.cRuns > 2 && Above(stack.pRuns[2], stack.pRuns[1]) ? 2 : 1;
    // The third highest run is the other child of the top, or a child of the second.
    void* pvFloor = nullptr;
    for (const std::int32_t iOther : {3 - iSecond, 2 * iSecond + 1, 2 * iSecond + 2}) {
        if (iOther < stack.cRuns && std::greater<>{}(stack.pRuns[iOther].pvHighest, pvFloor)) {
            pvFloor = stack.pRuns[iOther].pvHighest;
        }
    }
    Chunk* pA = stack.pRuns[0].pHighest;
    Chunk* pB = stack.pRuns[iSecond].pHighest;
    void** const ppvA = pA->Slots();
    void** const ppvB = pB->Slots();
    std::int64_t cA = pA->count;
    std::int64_t cB = pB->count;
    const std::int64_t iFirst = i;
    while (i > 0 && cA > 0 && cB > 0) {
        void* const pvA = ppvA[cA - 1];
        void* const pvB = ppvB[cB - 1];
        const bool fA = std::greater<>{}(pvA, pvB);
        void* const pv = fA ? pvA : pvB;
        if (!std::greater<>{}(pv, pvFloor)) {
            break;  // never the first: the top run's highest block lies above every other run
        }
        ppvSlots[--i] = pv;
        cA -= fA ? 1 : 0;
        cB -= fA ? 0 : 1;
    }
    stack.cInRuns -= (pA->count - cA) + (pB->count - cB);
    pA->count = cA;
    pB->count = cB;
    // The second first: dropping it or moving it down leaves the top where it is.
    if (AfterTaking(cache, c, stack.pRuns[iSecond])) {
        DropRun(stack, iSecond);
    } else {
        SiftDown(stack, iSecond);
    }
    if (AfterTaking(cache, c, stack.pRuns[0])) {
        DropRun(stack, 0);
    } else {
        SiftDown(stack, 0);
    }
    return iFirst - i;
}

// How many blocks one fill of the stack merges out of cRuns runs: fewer as
// there are more runs, as each block then costs a step through the heap
// for each of its levels, among chunks lying further apart; at most half
// the stack, so that the blocks given back next have room.
std::int64_t FillBatch(std::int32_t cRuns) noexcept {
    constexpr std::int64_t kBudget = 4096;
    const auto cLevels = static_cast<std::int64_t>(std::bit_width(static_cast<std::uint32_t>(cRuns)));
    return std::clamp<std::int64_t>(kBudget / (cLevels * cLevels), 16, kStackCapacity / 2);
}

// Fills class c's empty stack from the runs, the highest blocks at its top,
// so that it hands them out in address order. Out of line: once a batch.
[[gnu::noinline]] void FillStack(ThreadCache& cache, std::size_t c) noexcept {
    ClassStack& stack = cache.classes[c];
    const std::int64_t count = std::min({FillBatch(stack.cRuns), stack.cInRuns, stack.capacity});
    std::int64_t i = count;  // slots [0, i) are still to fill
    while (i > 0) {
        if (stack.cRuns == 1) {
            const std::int64_t cMoved = std::min(i, stack.pRuns[0].pHighest->count);
            i -= cMoved;
            MoveFromOneRun(cache, c, cMoved, stack.ppvSlots + i);
        } else {
            i -= MergeTopTwoRuns(cache, c, i, stack.ppvSlots);
        }
    }
    cache.front.tops[c] = stack.ppvSlots + count;
}

// Taking a block that the front declined: the stack is empty, or a run was
// added since it was last filled. Out of line, off the way of a thread
// without a cache.
[[gnu::noinline]] void* PopSlowly(ThreadCache& cache, std::size_t c) noexcept {
    ClassStack& stack = cache.classes[c];
    if (stack.fNewRun) {
        static_cast<void>(RunFromStack(cache, c));  // left as it is without room: the order only speeds things up
        stack.fNewRun = false;
    }
    if (CountOf(cache, c) == 0 && stack.cInRuns != 0) {
        FillStack(cache, c);
    }
    void* pv = nullptr;
    if (CountOf(cache, c) != 0) {
        pv = *--cache.front.tops[c];
    }
    FitFront(cache, c);
    return pv;
}

// Makes room for more blocks in class c's stack: it doubles, up to
// kStackCapacity, or takes what is left of the thread's bound. False when
// the bound or kStackCapacity is reached or memory for the pointers runs
// out. Out of line: a few times a class.
[[gnu::noinline]] bool Grow(ThreadCache& cache, std::size_t c) noexcept {
    constexpr std::int64_t kFirstCapacity = 64;
    ClassStack& stack = cache.classes[c];
    const auto cbClass = static_cast<std::int64_t>(BytesOfClass(c));
    const std::int64_t cLeft = (BytesPerThread() - cache.cbRoom) / cbClass;
    const std::int64_t cMore =
        std::min({stack.capacity == 0 ? kFirstCapacity : stack.capacity, kStackCapacity - stack.capacity, cLeft});
    if (cMore <= 0) {
        return false;
    }
    const std::int64_t count = CountOf(cache, c);
    const std::int64_t capacity = stack.capacity + cMore;
    const std::size_t cbSlots = static_cast<std::size_t>(capacity) * sizeof(void*);
    void* pvSlots =
        std::realloc(static_cast<void*>(stack.ppvSlots), cbSlots);  // NOLINT(*-no-malloc): the layer's own heap
    if (pvSlots == nullptr) {
        return false;
    }
    stack.ppvSlots = static_cast<void**>(pvSlots);
    stack.capacity = capacity;
    cache.front.tops[c] = stack.ppvSlots + count;
    cache.cbRoom += cMore * cbClass;
    return true;
}

// Frees the blocks of class c, each taken off the cache before it goes to
// the allocator, so that the cache never holds a block the allocator has;
// the stack's slots stay for the next. The thread's front is another's
// meanwhile (the thread is flushing or closed), so that what the
// allocator's free calls finds the cache out of its way.
void EmptyClass(ThreadCache& cache, std::size_t c) noexcept {
    ClassStack& stack = cache.classes[c];
    while (cache.front.tops[c] != stack.ppvSlots) {
        void* pv = *--cache.front.tops[c];
        FreeToAllocator(pv);
    }
    while (stack.cRuns != 0) {
        // From the heap's last run, a leaf, whose key may fall without a step through the heap.
        Run& last = stack.pRuns[stack.cRuns - 1];
        void* pv = last.pHighest->Slots()[--last.pHighest->count];
        --stack.cInRuns;
        if (AfterTaking(cache, c, last)) {
            --stack.cRuns;
        }
        FreeToAllocator(pv);
    }
    stack.iLastRun = -1;
    stack.fNewRun = false;
    FitFront(cache, c);
}

void ReleaseThreadCache() noexcept {
    ThreadCache& cache = t_cache;
    cache.phase = Phase::kClosed;
    t_pFront = &g_noFront;
    for (std::size_t c = 0; c < kClasses; ++c) {
        EmptyClass(cache, c);
        std::free(static_cast<void*>(cache.classes[c].ppvSlots));  // NOLINT(*-no-malloc): the cache's own bookkeeping
        std::free(static_cast<void*>(cache.classes[c].pRuns));     // NOLINT(*-no-malloc)
        while (Chunk* pSpare = cache.classes[c].pSpares) {
            cache.classes[c].pSpares = pSpare->pLower;
            std::free(static_cast<void*>(pSpare));  // NOLINT(*-no-malloc)
        }
        cache.classes[c] = ClassStack{};
        cache.classes[c].iLastRun = -1;
        cache.front.tops[c] = nullptr;
        FitFront(cache, c);
    }
    cache.cbRoom = 0;
}

// Its destructor gives the thread's cache back when the thread exits. It is
// reached only when the cache opens, so that a thread that never frees a
// string registers nothing.
class ThreadCacheReleaser {
public:
    ThreadCacheReleaser() = default;
    ThreadCacheReleaser(const ThreadCacheReleaser&) = delete;
    ThreadCacheReleaser& operator=(const ThreadCacheReleaser&) = delete;
    ThreadCacheReleaser(ThreadCacheReleaser&&) = delete;
    ThreadCacheReleaser& operator=(ThreadCacheReleaser&&) = delete;
    ~ThreadCacheReleaser() { ReleaseThreadCache(); }

    void Arm() noexcept { m_fArmed = true; }

private:
    bool m_fArmed = false;
};

thread_local ThreadCacheReleaser t_releaser;

// The first free on a thread: open its cache if the process caches. Out of
// line: once a thread.
[[gnu::noinline]] bool Open(ThreadCache& cache) noexcept {
    if (!ProcessCaches()) {
        cache.phase = Phase::kClosed;
        return false;
    }
    t_releaser.Arm();
    for (std::size_t c = 0; c < kClasses; ++c) {
        cache.classes[c].iLastRun = -1;
        FitFront(cache, c);
    }
    cache.phase = Phase::kOpen;
    t_pFront = &cache.front;
    return true;
}

// Giving a block of class c back that the front declined: the stack is
// full, or the cache is not yet open (or flushing, or closed). A full stack
// grows while it may, and is sorted into the runs once it may not. Out of
// line, as PopSlowly.
[[gnu::noinline]] bool PushSlowly(ThreadCache& cache, std::size_t c, void* pv) noexcept {
    if (cache.phase != Phase::kOpen && (cache.phase != Phase::kUnopened || !Open(cache))) {
        return false;
    }
    ClassStack& stack = cache.classes[c];
    const bool fRoom = CountOf(cache, c) < stack.capacity || Grow(cache, c) ||
                       (stack.capacity == kStackCapacity && RunFromStack(cache, c));
    if (fRoom) {
        *cache.front.tops[c]++ = pv;
    }
    FitFront(cache, c);
    return fRoom;
}

#endif  // AUTOMATION_STRING_CACHE

}  // namespace

#if AUTOMATION_STRING_CACHE

constinit thread_local Front* string_cache::t_pFront [[gnu::tls_model("initial-exec")]] = &g_noFront;

// The slow paths: out of line, so that the inline forms stay small.
[[gnu::noinline]] void* string_cache::TakeStringBlockSlowly(std::size_t cb) noexcept {
    if (!Cacheable(cb)) {
        return AllocateExact(cb);
    }
    const std::size_t c = ClassOf(cb);
    void* pv = t_cache.phase == Phase::kOpen ? PopSlowly(t_cache, c) : nullptr;
    // A block from the allocator has its class's size while the process
    // caches, so that whichever thread frees it can cache it.
    return pv != nullptr ? pv : AllocateExact(ProcessCaches() ? BytesOfClass(c) : cb);
}

[[gnu::noinline]] void string_cache::GiveStringBlockSlowly(void* pv, std::size_t c) noexcept {
    if (!PushSlowly(t_cache, c, pv)) {
        FreeToAllocator(pv);
    }
}

void string_cache::GiveLargeStringBlock(void* pv) noexcept { FreeToAllocator(pv); }

bool StringCacheInUse() noexcept {
    const Decision decision = g_decision.load(std::memory_order_relaxed);
    return (decision == Decision::kUndecided ? Decide() : decision) == Decision::kCache;
}

bool StringCacheBegun() noexcept { return g_decision.load(std::memory_order_relaxed) == Decision::kCache; }

StringCacheHoldings StringCacheOfThisThread() noexcept {
    const ThreadCache& cache = t_cache;
    StringCacheHoldings holdings{0, 0};
    for (std::size_t c = 0; c < kClasses; ++c) {
        const std::int64_t count = CountOf(cache, c) + cache.classes[c].cInRuns;
        holdings.blocks += count;
        holdings.bytes += count * static_cast<std::int64_t>(BytesOfClass(c));
    }
    return holdings;
}

// A flush called while one is under way (from the allocator's free) has
// nothing to add: the first one goes on until the cache is empty.
void FlushStringCacheOfThisThread() noexcept {
    ThreadCache& cache = t_cache;
    if (cache.phase != Phase::kOpen) {
        return;
    }
    cache.phase = Phase::kFlushing;
    t_pFront = &g_noFront;
    for (std::size_t c = 0; c < kClasses; ++c) {
        EmptyClass(cache, c);
    }
    cache.phase = Phase::kOpen;
    t_pFront = &cache.front;
}

std::int64_t StringCacheBytesPerThread() noexcept { return BytesPerThread(); }

void SetStringCacheBytesPerThread(std::int64_t cbBound) noexcept {
    g_cbBound.store(cbBound == 0 ? kDefaultBytesPerThread : cbBound, std::memory_order_relaxed);
}

#else  // AUTOMATION_STRING_CACHE

void* string_cache::TakeStringBlockSlowly(std::size_t cb) noexcept { return AllocateExact(cb); }

void string_cache::GiveStringBlockSlowly(void* pv, std::size_t /*c*/) noexcept { FreeToAllocator(pv); }

void string_cache::GiveLargeStringBlock(void* pv) noexcept { FreeToAllocator(pv); }

bool StringCacheInUse() noexcept { return false; }

bool StringCacheBegun() noexcept { return false; }

StringCacheHoldings StringCacheOfThisThread() noexcept { return {0, 0}; }

void FlushStringCacheOfThisThread() noexcept {}

std::int64_t StringCacheBytesPerThread() noexcept { return 0; }

void SetStringCacheBytesPerThread(std::int64_t /*cbBound*/) noexcept {}

#endif  // AUTOMATION_STRING_CACHE

}  // namespace automation::detail
