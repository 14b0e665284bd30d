#include "heap/string_cache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "heap/address_order.h"
#include "heap/layer_heap.h"

#ifndef AUTOMATION_STRING_CACHE
#define AUTOMATION_STRING_CACHE 1
#endif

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

constexpr std::size_t kClasses = kStringCacheLargestBlock / kStringCacheClassBytes;

// Class c holds blocks of (c + 1) * 16 bytes, so any block of a class fits
// any string of it.
constexpr std::size_t ClassOf(std::size_t cb) noexcept { return (cb - 1) / kStringCacheClassBytes; }
constexpr std::size_t BytesOfClass(std::size_t c) noexcept { return (c + 1) * kStringCacheClassBytes; }
constexpr bool Cacheable(std::size_t cb) noexcept { return cb != 0 && cb <= kStringCacheLargestBlock; }

// Unopened until the thread first frees a string; open while it caches;
// closed once released at thread exit, or from the start when the process
// does not cache. Blocks are only ever added while open.
enum class Phase : std::uint8_t { kUnopened, kOpen, kClosed };

// The cached blocks of one class, as a stack of pointers kept apart from
// the blocks: taking one reads no freed memory, and a run of takes walks the stack in order instead
// of chasing links through blocks that have left the processor's caches.
//
// Taking and giving a block each make one comparison on the way, the rest
// of the bookkeeping waits for the rare call that fails it:
//  - slots [0, min(cOrdered, count)) are as OrderByAddress left them; a
//    block given back below cOrdered lowers it first;
//  - the stack is to be ordered again once it holds cOrderAt blocks (see
//    OrderByAddress); cOrderAt is always at least kOrderFrom;
//  - a cache that is not open has no capacity, so its first block given
//    back opens it on the way.
struct ClassStack {
    void** ppvSlots;
    std::int64_t count;
    std::int64_t capacity;
    std::int64_t cOrdered;
    std::int64_t cOrderAt;
};

// Trivial, so that reaching it costs no initialisation check.
struct ThreadCache {
    std::array<ClassStack, kClasses> classes;
    // What the stacks have room for, which bounds what they hold: a stack
    // grows only while the thread's bound allows, so taking and giving
    // blocks needs no count of bytes.
    std::int64_t cbRoom;
    Phase phase;
};

constinit thread_local ThreadCache t_cache{};

// Whether the process caches: decided once, the same for every thread, so
// that a block made on one thread has its class's size wherever it is freed.
enum class Decision : std::uint8_t { kUndecided, kCache, kStepAside };
constinit std::atomic<Decision> g_decision{Decision::kUndecided};

// The bound a program set; read only when a stack grows.
constinit std::atomic<std::int64_t> g_cbBound{kStringCacheBytesPerThread};

std::int64_t BytesPerThread() noexcept { return g_cbBound.load(std::memory_order_relaxed); }

// Under a memory tool (AddressSanitizer, valgrind's memcheck) every string
// is a block of its own, freed at once, so that the tool tells a use after
// free and a double free as it always has.
// A freed block handed straight to the next string of its size would skip
// AddressSanitizer's quarantine: a write through the freed string would
// change the new one, and a second free would free it, with no report. An
// allocator that asks to see every string sees them so too.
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

// Records that slots [0, cOrdered) are in order: the stack is ordered again
// when the blocks given back since reach kOrderFrom and as many again.
void MarkOrdered(ClassStack& stack, std::int64_t cOrdered) noexcept {
    stack.cOrdered = cOrdered;
    stack.cOrderAt = cOrdered + std::max(kOrderFrom, cOrdered);
}

// Puts the stack in address order, so that a batch of strings freed in any
// order (a shuffled table's, say) is handed out again in memory order
// rather than scattered through the heap (see address_order.h). Ordering
// only when the stack has at least doubled since it was last ordered costs
// a constant per block freed.
[[gnu::noinline, gnu::cold]] void OrderByAddress(ClassStack& stack) noexcept {
    MarkOrdered(stack, stack.count);
    OrderAddresses(stack.ppvSlots, static_cast<std::size_t>(stack.count));
}

// Taking a block when the stack is empty, or due to be ordered first.
[[gnu::noinline]] void* PopSlowly(ClassStack& stack) noexcept {
    if (stack.count == 0) {
        return nullptr;
    }
    OrderByAddress(stack);
    return stack.ppvSlots[--stack.count];
}

// Whether a block can be taken without more ado: the stack is not empty
// and not due to be ordered. One comparison for both: an empty stack wraps
// to the largest count.
bool AtHand(const ClassStack& stack) noexcept {
    return static_cast<std::uint64_t>(stack.count - 1) < static_cast<std::uint64_t>(stack.cOrderAt - 1);
}

// Whether a block can be given back without more ado: the stack has room
// and the block goes above its ordered slots (which means the cache is
// open, as a cache that is not has no room). One comparison for both: a
// count below cOrdered wraps to the largest.
bool HasRoom(const ClassStack& stack) noexcept {
    return static_cast<std::uint64_t>(stack.count - stack.cOrdered) <
           static_cast<std::uint64_t>(stack.capacity - stack.cOrdered);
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
    const std::int64_t capacity = stack.capacity + cMore;
    const std::size_t cbSlots = static_cast<std::size_t>(capacity) * sizeof(void*);
    void* pvSlots =
        std::realloc(static_cast<void*>(stack.ppvSlots), cbSlots);  // NOLINT(*-no-malloc): the layer's own heap
    if (pvSlots == nullptr) {
        return false;
    }
    stack.ppvSlots = static_cast<void**>(pvSlots);
    stack.capacity = capacity;
    cache.cbRoom += cMore * cbClass;
    return true;
}

// Frees the blocks a stack holds; its slots stay for the next.
void EmptyStack(ClassStack& stack) noexcept {
    for (std::int64_t i = 0; i < stack.count; ++i) {
        FreeToAllocator(stack.ppvSlots[i]);
    }
    stack.count = 0;
}

void ReleaseThreadCache() noexcept {
    ThreadCache& cache = t_cache;
    cache.phase = Phase::kClosed;
    for (ClassStack& stack : cache.classes) {
        EmptyStack(stack);
        std::free(static_cast<void*>(stack.ppvSlots));  // NOLINT(*-no-malloc): the cache's own bookkeeping
        stack = ClassStack{};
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
    for (ClassStack& stack : cache.classes) {
        MarkOrdered(stack, 0);
    }
    cache.phase = Phase::kOpen;
    return true;
}

// Giving a block of class c back to a stack that is full, below its
// ordered slots, or of a cache not yet open (or closed).
[[gnu::noinline]] bool PushSlowly(ThreadCache& cache, std::size_t c, void* pv) noexcept {
    if (cache.phase != Phase::kOpen && (cache.phase == Phase::kClosed || !Open(cache))) {
        return false;
    }
    ClassStack& stack = cache.classes[c];
    if (stack.count < stack.cOrdered) {
        MarkOrdered(stack, stack.count);
    }
    if (stack.count == stack.capacity && !Grow(cache, c)) {
        return false;
    }
    stack.ppvSlots[stack.count++] = pv;
    return true;
}

#endif  // AUTOMATION_STRING_CACHE

}  // namespace

#if AUTOMATION_STRING_CACHE

namespace {

// A block when the cache has none of the class: the class's size while the
// process caches, so that whichever thread frees it can cache it.
[[gnu::noinline]] void* AllocateFresh(std::size_t cb, std::size_t c) noexcept {
    return AllocateExact(ProcessCaches() ? BytesOfClass(c) : cb);
}

}  // namespace

void* TakeStringBlockQuickly(std::size_t cb) noexcept {
    if (!Cacheable(cb)) {
        return nullptr;
    }
    const std::size_t c = ClassOf(cb);
    ClassStack& stack = t_cache.classes[c];
    if (!AtHand(stack)) {
        return nullptr;
    }
    return stack.ppvSlots[--stack.count];
}

bool GiveStringBlockQuickly(void* pv, std::size_t cb) noexcept {
    if (!Cacheable(cb)) {
        return false;
    }
    const std::size_t c = ClassOf(cb);
    ClassStack& stack = t_cache.classes[c];
    if (!HasRoom(stack)) {
        return false;
    }
    stack.ppvSlots[stack.count++] = pv;
    return true;
}

// The slow forms: the quick one first, then what it declines.
void* AllocateStringBlock(std::size_t cb) noexcept {
    void* pv = TakeStringBlockQuickly(cb);
    if (pv != nullptr) {
        return pv;
    }
    if (!Cacheable(cb)) {
        return AllocateExact(cb);
    }
    const std::size_t c = ClassOf(cb);
    pv = PopSlowly(t_cache.classes[c]);
    return pv != nullptr ? pv : AllocateFresh(cb, c);
}

void FreeStringBlock(void* pv, std::size_t cb) noexcept {
    if (GiveStringBlockQuickly(pv, cb)) {
        return;
    }
    if (!Cacheable(cb) || !PushSlowly(t_cache, ClassOf(cb), pv)) {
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
        holdings.blocks += cache.classes[c].count;
        holdings.bytes += cache.classes[c].count * static_cast<std::int64_t>(BytesOfClass(c));
    }
    return holdings;
}

void FlushStringCacheOfThisThread() noexcept {
    for (ClassStack& stack : t_cache.classes) {
        EmptyStack(stack);
        MarkOrdered(stack, 0);
    }
}

std::int64_t StringCacheBytesPerThread() noexcept { return BytesPerThread(); }

void SetStringCacheBytesPerThread(std::int64_t cbBound) noexcept {
    g_cbBound.store(cbBound == 0 ? kStringCacheBytesPerThread : cbBound, std::memory_order_relaxed);
}

#else  // AUTOMATION_STRING_CACHE

void* TakeStringBlockQuickly(std::size_t /*cb*/) noexcept { return nullptr; }

bool GiveStringBlockQuickly(void* /*pv*/, std::size_t /*cb*/) noexcept { return false; }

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
