// SPDX-License-Identifier: MIT
// Where Automation strings get their memory: a per-thread cache of freed
// short string blocks in front of the layer's allocator (layer_heap.h).
//
// A block is memory from the allocator, owned by no thread: a string freed
// on another thread than the one that made it goes into the freeing
// thread's cache. A thread's cache holds at most a bound of bytes and is
// given back to the allocator when the thread exits.
//
// The cache steps aside, so that every string is a block of its own, made
// at its exact size and freed at once, as if there were no cache: for
// memory tools, so that they see every fault on a string as they would
// without it (in a layer built with AddressSanitizer, and under valgrind's
// memcheck, seen at run time through its client request when its header
// was there at build time; valgrind's profilers see the cache at work); for
// an allocator installed to see every string; and always when built with
// AUTOMATION_STRING_CACHE=0. Whether it caches is decided once, at the
// process's first short string, and holds from then on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#ifndef AUTOMATION_STRING_CACHE
#define AUTOMATION_STRING_CACHE 1
#endif

namespace automation::detail {

// Takes a block of at least cb bytes for an Automation string (its prefix,
// text and NUL), or null when memory runs out, and gives what use makes of
// it: use(pvBlock). A block is given back with the same cb. Both inline
// (below): a block the thread's cache has at hand costs no call; any other
// takes one, and use then runs in it, so that the caller's common case
// keeps nothing for after the call.
template <typename Use>
auto TakeStringBlock(std::size_t cb, Use use) noexcept;
void GiveStringBlock(void* pv, std::size_t cb) noexcept;

// The largest block the cache holds; larger ones go straight to the
// allocator and back.
inline constexpr std::size_t kLargestCachedStringBlock = 256;

// Whether freed strings are cached in this process (deciding nothing).
bool StringCacheInUse() noexcept;

// Whether the process has decided to cache: from then on an allocator that
// asks to see every string cannot be installed.
bool StringCacheBegun() noexcept;

// What the calling thread's cache holds.
struct StringCacheHoldings {
    std::int64_t blocks;
    std::int64_t bytes;
};

StringCacheHoldings StringCacheOfThisThread() noexcept;

// Gives every block the calling thread's cache holds back to the allocator;
// the cache stays open for what is freed next.
void FlushStringCacheOfThisThread() noexcept;

// The bound in force (zero without the cache), and a new one (0 restores
// the default). A lower bound applies as caches grow: what a cache holds
// already stays.
std::int64_t StringCacheBytesPerThread() noexcept;
void SetStringCacheBytesPerThread(std::int64_t cbBound) noexcept;

// ---------------------------------------------------------------------------
// The heap's own, here only for the inline forms above: no other room uses
// any of it, and string_cache.cpp may change all of it.
// ---------------------------------------------------------------------------
namespace string_cache {

// A block's class is its size over 16: that of a size rounded up to even
// comes out of the shift alone. The largest class holds the largest block
// alone.
inline constexpr std::size_t kClassShift = 4;
inline constexpr std::size_t kClasses = (kLargestCachedStringBlock >> kClassShift) + 1;

constexpr std::size_t ClassOf(std::size_t cb) noexcept { return cb >> kClassShift; }

// What the inline forms need of a thread's cache: for each class, the end
// of its stack of cached blocks, and how far taking and giving may move it
// before the rest of the bookkeeping (string_cache.cpp) has a say. Where
// the thread has no cache (not yet opened, closed, or the process does not
// cache), both stop at once.
struct Front {
    std::array<void**, kClasses> tops;
    std::array<void**, kClasses> takeFloors;  // a block is taken inline from above it
    std::array<void**, kClasses> giveLimits;  // and given back inline below it
};

// The calling thread's front. A pointer in the initial-exec model, so that
// the shared library reaches it as directly as a program does; it takes 8
// bytes of the static thread-local space the C library keeps for libraries
// loaded later, so dlopen works as well.
extern constinit thread_local Front* t_pFront [[gnu::tls_model("initial-exec")]];

// What the inline forms decline: a block too large to cache, a class whose
// stack is empty or full, a thread without a cache. None looks at the front
// again.
void* TakeStringBlockSlowly(std::size_t cb) noexcept;
void GiveStringBlockSlowly(void* pv, std::size_t c) noexcept;  // a block of class c
void GiveLargeStringBlock(void* pv) noexcept;

// Out of line, so that what use needs after the slow path is kept there
// and not on the way of a block at hand.
template <typename Use>
[[gnu::noinline]] auto UseStringBlockSlowly(Use use, std::size_t cb) noexcept {
    return use(TakeStringBlockSlowly(cb));
}

// Where a cacheable block of cb bytes stands in this thread's front: its
// class and that class's stack top.
struct Place {
    Front& front;
    std::size_t c;
    void** ppvTop;
};

[[gnu::always_inline]] inline Place PlaceOf(std::size_t cb) noexcept {
    const std::size_t c = ClassOf(cb);
    Front& front = *t_pFront;
    return {front, c, front.tops[c]};
}

}  // namespace string_cache

// Inlined into the string calls: a block at hand costs no call.
template <typename Use>
[[gnu::always_inline]] inline auto TakeStringBlock(std::size_t cb, Use use) noexcept {
#if AUTOMATION_STRING_CACHE
    using namespace string_cache;
    if (cb <= kLargestCachedStringBlock) {
        auto [front, c, ppvTop] = PlaceOf(cb);
        if (std::greater<>{}(ppvTop, front.takeFloors[c])) {
            front.tops[c] = --ppvTop;
            void* pv = *ppvTop;
            if (pv == nullptr) {
                __builtin_unreachable();  // a stack holds blocks only: use's check of it folds away
            }
            return use(pv);
        }
    }
#endif
    return string_cache::UseStringBlockSlowly(use, cb);
}

// Inlined, as TakeStringBlock.
[[gnu::always_inline]] inline void GiveStringBlock(void* pv, std::size_t cb) noexcept {
#if AUTOMATION_STRING_CACHE
    using namespace string_cache;
    if (cb <= kLargestCachedStringBlock) {
        const auto [front, c, ppvTop] = PlaceOf(cb);
        if (std::less<>{}(ppvTop, front.giveLimits[c])) {
            *ppvTop = pv;
            front.tops[c] = ppvTop + 1;
            return;
        }
        GiveStringBlockSlowly(pv, c);
        return;
    }
#else
    static_cast<void>(cb);
#endif
    string_cache::GiveLargeStringBlock(pv);
}

}  // namespace automation::detail
