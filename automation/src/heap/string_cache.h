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
// was there at build time; valgrind's profilers see the cache at work); for an allocator installed to see every string; and always
// when built with AUTOMATION_STRING_CACHE=0. Whether it caches is decided
// once, at the process's first short string, and holds from then on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace automation::detail {

// The block of an Automation string, cb bytes with its prefix and NUL (at
// least cb bytes, the size of its class while the process caches), or null
// when memory runs out. Freed with the same cb.
void* AllocateStringBlock(std::size_t cb) noexcept;
void FreeStringBlock(void* pv, std::size_t cb) noexcept;

// The quick forms, for the fast paths of the string calls: a block taken
// from this thread's cache when one is at hand, else null; pv given back to
// it when there is room, else false. Neither calls the allocator, and each
// is a few instructions; when they decline, AllocateStringBlock and
// FreeStringBlock do the rest.
void* TakeStringBlockQuickly(std::size_t cb) noexcept;
bool GiveStringBlockQuickly(void* pv, std::size_t cb) noexcept;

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

// Size classes go by 16 bytes up to the largest block (prefix, text and
// NUL) that is cached at all; a thread's cache holds at most so many bytes
// of blocks unless a program sets another bound.
inline constexpr std::size_t kStringCacheClassBytes = 16;
inline constexpr std::size_t kStringCacheLargestBlock = 256;
inline constexpr std::int64_t kStringCacheBytesPerThread = std::int64_t{128} << 20;

// The bound in force (zero without the cache), and a new one (0 restores
// kStringCacheBytesPerThread). A lower bound applies as caches grow: what a
// cache holds already stays.
std::int64_t StringCacheBytesPerThread() noexcept;
void SetStringCacheBytesPerThread(std::int64_t cbBound) noexcept;

}  // namespace automation::detail
