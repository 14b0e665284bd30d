// SPDX-License-Identifier: MIT
// Where Automation strings get their memory: a per-thread cache of freed
// short string blocks, by size class, in front of the layer's allocator
// (layer_heap.h).
//
// A block is memory from the allocator, owned by no thread: a string freed
// on another thread than the one that made it goes into the freeing
// thread's cache. A thread's cache holds at most a bound of bytes, over all
// classes, and is given back to the allocator when the thread exits.
//
// The cache steps aside, so that every string is a block of its own, made
// at its exact size and freed at once, as if there were no cache: for
// memory tools, so that they see every fault on a string as they would
// without it (in a layer built with AddressSanitizer, and under valgrind's
// memcheck, seen at run time through its client request when its header
// was there at build time; valgrind's profilers see the cache at work); for an allocator installed to see every string;
// and always when built with AUTOMATION_STRING_CACHE=0. Whether it caches is decided once, at the process's first short
// string, and holds from then on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#ifndef AUTOMATION_STRING_CACHE
#define AUTOMATION_STRING_CACHE 1
#endif

namespace automation::detail {

// The block of an Automation string, cb bytes with its prefix and NUL (at
// least cb bytes, the size of its class while the process caches), or null
// when memory runs out. Freed with the same cb.
void* AllocateStringBlock(std::size_t cb) noexcept;
void FreeStringBlock(void* pv, std::size_t cb) noexcept;

// Size classes go by 16 bytes up to the largest block (prefix, text and
// NUL) that is cached at all; a thread's cache holds at most so many bytes
// of blocks unless a program sets another bound.
inline constexpr std::size_t kStringCacheClassBytes = 16;
inline constexpr std::size_t kStringCacheLargestBlock = 256;
inline constexpr std::size_t kStringCacheClasses = kStringCacheLargestBlock / kStringCacheClassBytes;
inline constexpr std::int64_t kStringCacheBytesPerThread = std::int64_t{128} << 20;

// The part of a thread's cache that the quick forms below use, inline in
// the string calls: for each class, the end of its stack of cached blocks,
// and how far taking and giving may move it before the rest of the
// bookkeeping (string_cache.cpp) has a say. Where the thread has no cache
// (not yet opened, closed, or the process does not cache), both stop at
// once.
struct StringCacheFront {
    std::array<void**, kStringCacheClasses> tops;
    std::array<void**, kStringCacheClasses> takeFloors;  // a block is taken quickly from above it
    std::array<void**, kStringCacheClasses> giveLimits;  // and given back quickly below it
};

// The calling thread's front. A pointer in the initial-exec model, so that
// reaching it is one load in the shared library too, as in a program: it
// takes 8 bytes of the static thread-local space the C library keeps for
// libraries that are loaded later, so dlopen works as well.
extern constinit thread_local StringCacheFront* t_pStringCacheFront [[gnu::tls_model("initial-exec")]];

// The class of a block of cb bytes; kStringCacheClasses or more when it is
// not cached (0 bytes among them).
[[gnu::always_inline]] constexpr std::size_t StringCacheClassOf(std::size_t cb) noexcept {
    return (cb - 1) / kStringCacheClassBytes;
}

// The quick forms, for the fast paths of the string calls: a block taken
// from this thread's cache when one is at hand, else null; pv given back to
// it when there is room, else false. Neither calls the allocator or
// anything else; when they decline, AllocateStringBlock and FreeStringBlock
// do the rest.
[[gnu::always_inline]] inline void* TakeStringBlockQuickly(std::size_t cb) noexcept {
#if AUTOMATION_STRING_CACHE
    const std::size_t c = StringCacheClassOf(cb);
    if (c >= kStringCacheClasses) {
        return nullptr;
    }
    StringCacheFront& front = *t_pStringCacheFront;
    void** ppvTop = front.tops[c];
    if (!std::greater<>{}(ppvTop, front.takeFloors[c])) {
        return nullptr;
    }
    front.tops[c] = --ppvTop;
    void* pv = *ppvTop;
    if (pv == nullptr) {
        __builtin_unreachable();  // a stack holds blocks only: the caller's check of the result folds away
    }
    return pv;
#else
    static_cast<void>(cb);
    return nullptr;
#endif
}

[[gnu::always_inline]] inline bool GiveStringBlockQuickly(void* pv, std::size_t cb) noexcept {
#if AUTOMATION_STRING_CACHE
    const std::size_t c = StringCacheClassOf(cb);
    if (c >= kStringCacheClasses) {
        return false;
    }
    StringCacheFront& front = *t_pStringCacheFront;
    void** ppvTop = front.tops[c];
    if (!std::less<>{}(ppvTop, front.giveLimits[c])) {
        return false;
    }
    *ppvTop = pv;
    front.tops[c] = ppvTop + 1;
    return true;
#else
    static_cast<void>(pv);
    static_cast<void>(cb);
    return false;
#endif
}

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
// kStringCacheBytesPerThread). A lower bound applies as caches grow: what a
// cache holds already stays.
std::int64_t StringCacheBytesPerThread() noexcept;
void SetStringCacheBytesPerThread(std::int64_t cbBound) noexcept;

}  // namespace automation::detail
