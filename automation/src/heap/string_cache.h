// Where Automation strings get their memory: a per-thread cache of freed
// short string blocks, by size class, in front of the C allocator. Both
// builds of the layer's heap take string blocks from here; the instrumented
// one counts and fails them first, exactly as it does every other block.
//
// A block is memory from malloc, owned by no thread: a string freed on
// another thread than the one that made it goes into the freeing thread's
// cache. A thread's cache holds at most a bound of bytes, over all classes,
// and is given back to the C allocator when the thread exits.
//
// The cache steps aside for memory tools, so that they see every fault on a
// string as they would without it: every string is then malloc'd at its
// exact size and freed at once, as if there were no cache. It does so when
// the layer is built with AddressSanitizer, and under valgrind (seen at run
// time through its client request, when its header was there at build
// time). Built with AUTOMATION_STRING_CACHE=0, it is always aside.
#pragma once

#include <cstddef>
#include <cstdint>

namespace automation::detail {

// A block of at least cb bytes for a string, or null when memory runs out.
void* AllocateCachedStringBlock(std::size_t cb) noexcept;

// Frees a block from AllocateCachedStringBlock(cb), with the same cb, into
// this thread's cache or to the C allocator. Null is not allowed.
void FreeCachedStringBlock(void* pv, std::size_t cb) noexcept;

// The quick forms, for the fast paths of the string calls: a block of at
// least cb bytes taken from this thread's cache when one is at hand, else
// null; pv given back to it when there is room, else false. Neither calls
// into the C allocator, and each is a few instructions; when they decline,
// AllocateCachedStringBlock and FreeCachedStringBlock do the rest.
void* TakeCachedStringBlock(std::size_t cb) noexcept;
bool GiveCachedStringBlock(void* pv, std::size_t cb) noexcept;

// What the calling thread's cache holds.
struct StringCacheHoldings {
    std::int64_t blocks;
    std::int64_t bytes;
};

// Whether freed strings are cached in this process: built with the cache
// and not stepped aside for valgrind.
bool StringCacheInUse() noexcept;

StringCacheHoldings StringCacheOfThisThread() noexcept;

// The blocks held by every thread's cache together; counted in the
// instrumented build only (zero in the shipped one).
std::int64_t CachedStringBlocksInProcess() noexcept;

// Size classes go by 16 bytes up to the largest block (prefix, text and
// NUL) that is cached at all; a thread's cache holds at most so many bytes
// of blocks.
inline constexpr std::size_t kStringCacheClassBytes = 16;
inline constexpr std::size_t kStringCacheLargestBlock = 256;
inline constexpr std::int64_t kStringCacheBytesPerThread = std::int64_t{128} << 20;

// The bound in force: kStringCacheBytesPerThread, or in the instrumented
// build what a test set (0 restores it); zero without the cache. A lower
// bound applies as caches grow: what a cache holds already stays.
std::int64_t StringCacheBytesPerThread() noexcept;
#ifdef AUTOMATION_INSTRUMENTED
void SetStringCacheBytesPerThread(std::int64_t cbBound) noexcept;
#endif

}  // namespace automation::detail
