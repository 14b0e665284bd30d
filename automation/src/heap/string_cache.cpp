// SPDX-License-Identifier: MIT
#include "heap/string_cache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>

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

constexpr std::size_t kClasses = kStringCacheClasses;

// Class c holds blocks of (c + 1) * 16 bytes, so any block of a class fits
// any string of it.
constexpr std::size_t BytesOfClass(std::size_t c) noexcept { return (c + 1) * kStringCacheClassBytes; }
constexpr bool Cacheable(std::size_t cb) noexcept { return StringCacheClassOf(cb) < kClasses; }

// Unopened until the thread first frees a string; open while it caches;
// flushing while a flush gives its blocks back; closed once released at
// thread exit, or from the start when the process does not cache. Blocks
// are only ever added and taken while open: while a flush or the release
// hands blocks to the allocator, whose free may call back into the layer,
// the thread's strings are made and freed by the allocator as if there were
// no cache.
enum class Phase : std::uint8_t { kUnopened, kOpen, kFlushing, kClosed };

// The cached blocks of one class are a stack of pointers kept apart from
// the blocks: taking one reads no freed memory, and a run of takes walks
// the stack in order instead of chasing links through blocks that have
// left the processor's caches. Its end is in the thread's front
// (string_cache.h); the rest is here:
//  - slots [0, min(cOrdered, count)) are as OrderByAddress left them; a
//    block given back below cOrdered lowers it first;
//  - the stack is to be ordered again once it holds cOrderAt blocks (see
//    OrderByAddress); cOrderAt is always at least kOrderFrom.
// The front's floor and limit make each quick take and give one
// comparison, and send to the slow paths just the calls that have more to
// do (see FitFront): every take while the stack is due to be ordered, the
// first take below cOrdered, then the first give after it (which lowers
// cOrdered), and the give that reaches cOrderAt or the capacity.
struct ClassStack {
    void** ppvSlots;
    std::int64_t capacity;
    std::int64_t cOrdered;
    std::int64_t cOrderAt;
    bool fBelowOrdered;  // taken below cOrdered since it was last set
};

// Trivial, so that reaching it costs no initialisation check.
struct ThreadCache {
    StringCacheFront front;
    std::array<ClassStack, kClasses> classes;
    // What the stacks have room for, which bounds what they hold: a stack
    // grows only while the thread's bound allows, so taking and giving
    // blocks needs no count of bytes.
    std::int64_t cbRoom;
    Phase phase;
};

constinit thread_local ThreadCache t_cache{};

// The front of a thread without a cache: nothing to take, no room to give.
// Never written: the quick forms stop before they would.
constinit StringCacheFront g_noFront{};

// Whether the process caches: decided once, the same for every thread, so
// that a block made on one thread has its class's size wherever it is freed.
enum class Decision : std::uint8_t { kUndecided, kCache, kStepAside };
constinit std::atomic<Decision> g_decision{Decision::kUndecided};

// The bound a program set; read only when a stack grows.
constinit std::atomic<std::int64_t> g_cbBound{kStringCacheBytesPerThread};

std::int64_t BytesPerThread() noexcept { return g_cbBound.load(std::memory_order_relaxed); }

// Under a memory tool (AddressSanitizer, valgrind's memcheck) every string
// is a block of its own, freed at once, so that the tool tells a use after
// free and a double free as it always has. A freed block handed straight
// to the next string of its size would skip the tool's quarantine: a write
// through the freed string would change the new one, and a second free
// would free it, with no report. An allocator that asks to see every
// string sees them so too.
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

// Fewer new blocks than this are taken in the order they came.
constexpr std::int64_t kOrderFrom = 4096;

std::int64_t CountOf(const ThreadCache& cache, std::size_t c) noexcept {
    return cache.front.tops[c] - cache.classes[c].ppvSlots;
}

// Sets the floor and limit of class c's front from the rest of its
// bookkeeping (see ClassStack).
void FitFront(ThreadCache& cache, std::size_t c) noexcept {
    const ClassStack& stack = cache.classes[c];
    const std::int64_t count = CountOf(cache, c);
    const bool fOrderDue = count >= stack.cOrderAt;
    std::int64_t cFloor = stack.fBelowOrdered ? 0 : stack.cOrdered;
    // One short of cOrderAt, so that the give that makes the stack due to
    // be ordered is a slow one, which moves the floor out of reach.
    std::int64_t cLimit = stack.fBelowOrdered ? 0 : std::min(stack.capacity, stack.cOrderAt - 1);
    if (fOrderDue) {
        cFloor = stack.capacity;
        cLimit = stack.fBelowOrdered ? 0 : stack.capacity;
    }
    cache.front.takeFloors[c] = stack.ppvSlots + cFloor;
    cache.front.giveLimits[c] = stack.ppvSlots + cLimit;
}

// Records that slots [0, cOrdered) are in order: the stack is ordered again
// when the blocks given back since reach kOrderFrom and as many again.
void MarkOrdered(ClassStack& stack, std::int64_t cOrdered) noexcept {
    stack.cOrdered = cOrdered;
    stack.cOrderAt = cOrdered + std::max(kOrderFrom, cOrdered);
    stack.fBelowOrdered = false;
}

// Puts the stack in address order, so that a batch of strings freed in any
// order (a shuffled table's, say) is handed out again in memory order
// rather than scattered through the heap (see address_order.h). Ordering
// only when the stack has at least doubled since it was last ordered costs
// a constant per block freed.
[[gnu::noinline, gnu::cold]] void OrderByAddress(ClassStack& stack, std::int64_t count) noexcept {
    MarkOrdered(stack, count);
    OrderAddresses(stack.ppvSlots, static_cast<std::size_t>(count));
}

// Taking a block that the front declined: the stack is empty, due to be
// ordered, or about to be taken below its ordered slots.
[[gnu::noinline]] void* PopSlowly(ThreadCache& cache, std::size_t c) noexcept {
    ClassStack& stack = cache.classes[c];
    const std::int64_t count = CountOf(cache, c);
    if (count == 0) {
        return nullptr;
    }
    if (count >= stack.cOrderAt) {
        OrderByAddress(stack, count);
    }
    if (count <= stack.cOrdered) {
        stack.fBelowOrdered = true;
    }
    void* pv = *--cache.front.tops[c];
    FitFront(cache, c);
    return pv;
}

// Makes room for more blocks of class c: the stack doubles, or takes what
// is left of the thread's bound. False when the bound is reached or memory
// for the pointers runs out.
[[gnu::noinline]] bool Grow(ThreadCache& cache, std::size_t c) noexcept {
    constexpr std::int64_t kFirstCapacity = 64;
    ClassStack& stack = cache.classes[c];
    const auto cbClass = static_cast<std::int64_t>(BytesOfClass(c));
    const std::int64_t cLeft = (BytesPerThread() - cache.cbRoom) / cbClass;
    const std::int64_t cMore = std::min(stack.capacity == 0 ? kFirstCapacity : stack.capacity, cLeft);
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

// Frees the blocks of class c, each taken off its stack before it goes to
// the allocator, so that the stack never holds a block the allocator has;
// its slots stay for the next, and it counts as ordered. The thread's front
// is another's meanwhile (the thread is flushing or closed), so that what
// the allocator's free calls finds the cache out of its way.
void EmptyStack(ThreadCache& cache, std::size_t c) noexcept {
    ClassStack& stack = cache.classes[c];
    while (cache.front.tops[c] != stack.ppvSlots) {
        void* pv = *--cache.front.tops[c];
        FreeToAllocator(pv);
    }
    MarkOrdered(stack, 0);
    FitFront(cache, c);
}

void ReleaseThreadCache() noexcept {
    ThreadCache& cache = t_cache;
    cache.phase = Phase::kClosed;
    t_pStringCacheFront = &g_noFront;
    for (std::size_t c = 0; c < kClasses; ++c) {
        EmptyStack(cache, c);
        std::free(static_cast<void*>(cache.classes[c].ppvSlots));  // NOLINT(*-no-malloc): the cache's own bookkeeping
        cache.classes[c] = ClassStack{};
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

// The first free on a thread: open its cache if the process caches.
[[gnu::noinline]] bool Open(ThreadCache& cache) noexcept {
    if (!ProcessCaches()) {
        cache.phase = Phase::kClosed;
        return false;
    }
    t_releaser.Arm();
    for (std::size_t c = 0; c < kClasses; ++c) {
        MarkOrdered(cache.classes[c], 0);
        FitFront(cache, c);
    }
    cache.phase = Phase::kOpen;
    t_pStringCacheFront = &cache.front;
    return true;
}

// Giving a block of class c back that the front declined: the stack is
// full or due to be ordered, the block goes below its ordered slots, or
// the cache is not yet open (or closed).
[[gnu::noinline]] bool PushSlowly(ThreadCache& cache, std::size_t c, void* pv) noexcept {
    if (cache.phase != Phase::kOpen && (cache.phase != Phase::kUnopened || !Open(cache))) {
        return false;
    }
    ClassStack& stack = cache.classes[c];
    const std::int64_t count = CountOf(cache, c);
    if (stack.fBelowOrdered || count < stack.cOrdered) {
        MarkOrdered(stack, std::min(count, stack.cOrdered));
    }
    if (count == stack.capacity && !Grow(cache, c)) {
        FitFront(cache, c);
        return false;
    }
    *cache.front.tops[c]++ = pv;
    FitFront(cache, c);
    return true;
}

#endif  // AUTOMATION_STRING_CACHE

}  // namespace

#if AUTOMATION_STRING_CACHE

constinit thread_local StringCacheFront* t_pStringCacheFront [[gnu::tls_model("initial-exec")]] = &g_noFront;

namespace {

// A block when the cache has none of the class: the class's size while the
// process caches, so that whichever thread frees it can cache it.
[[gnu::noinline]] void* AllocateFresh(std::size_t cb, std::size_t c) noexcept {
    return AllocateExact(ProcessCaches() ? BytesOfClass(c) : cb);
}

}  // namespace

// The slow forms: the quick one first, then what it declines.
void* AllocateStringBlock(std::size_t cb) noexcept {
    void* pv = TakeStringBlockQuickly(cb);
    if (pv != nullptr) {
        return pv;
    }
    if (!Cacheable(cb)) {
        return AllocateExact(cb);
    }
    const std::size_t c = StringCacheClassOf(cb);
    pv = t_cache.phase == Phase::kOpen ? PopSlowly(t_cache, c) : nullptr;
    return pv != nullptr ? pv : AllocateFresh(cb, c);
}

void FreeStringBlock(void* pv, std::size_t cb) noexcept {
    if (GiveStringBlockQuickly(pv, cb)) {
        return;
    }
    if (!Cacheable(cb) || !PushSlowly(t_cache, StringCacheClassOf(cb), pv)) {
        FreeToAllocator(pv);
    }
}

bool StringCacheInUse() noexcept {
    const Decision decision = g_decision.load(std::memory_order_relaxed);
    return (decision == Decision::kUndecided ? Decide() : decision) == Decision::kCache;
}

bool StringCacheBegun() noexcept { return g_decision.load(std::memory_order_relaxed) == Decision::kCache; }

StringCacheHoldings StringCacheOfThisThread() noexcept {
    const ThreadCache& cache = t_cache;
    StringCacheHoldings holdings{0, 0};
    for (std::size_t c = 0; c < kClasses; ++c) {
        const std::int64_t count = CountOf(cache, c);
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
    t_pStringCacheFront = &g_noFront;
    for (std::size_t c = 0; c < kClasses; ++c) {
        EmptyStack(cache, c);
    }
    cache.phase = Phase::kOpen;
    t_pStringCacheFront = &cache.front;
}

std::int64_t StringCacheBytesPerThread() noexcept { return BytesPerThread(); }

void SetStringCacheBytesPerThread(std::int64_t cbBound) noexcept {
    g_cbBound.store(cbBound == 0 ? kStringCacheBytesPerThread : cbBound, std::memory_order_relaxed);
}

#else  // AUTOMATION_STRING_CACHE

void* AllocateStringBlock(std::size_t cb) noexcept { return AllocateExact(cb); }

void FreeStringBlock(void* pv, std::size_t /*cb*/) noexcept { FreeToAllocator(pv); }

bool StringCacheInUse() noexcept { return false; }

bool StringCacheBegun() noexcept { return false; }

StringCacheHoldings StringCacheOfThisThread() noexcept { return {0, 0}; }

void FlushStringCacheOfThisThread() noexcept {}

std::int64_t StringCacheBytesPerThread() noexcept { return 0; }

void SetStringCacheBytesPerThread(std::int64_t /*cbBound*/) noexcept {}

#endif  // AUTOMATION_STRING_CACHE

}  // namespace automation::detail
