// Test instruments of the Automation layer: what is alive, and allocation
// failures on demand. They exist only in the instrumented build of the layer
// (the automation::testing target); the plain build has none of them. Link
// one build or the other, never both.
//
// The instruments are process-wide. The counts are exact whichever threads
// allocate and free; an armed failure hits the k-th allocation made by any
// thread, so with several at work which call fails depends on their timing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "automation/automation.h"

namespace automation::testing {

// Blocks currently allocated by the layer, by kind.
struct LiveCounts {
    std::int64_t strings;    // Automation strings (BSTRs)
    std::int64_t arrays;     // safe arrays
    std::int64_t buffers;    // narrow copies string holders allocate (short ones live inside them)
    std::int64_t arrayData;  // array data allocated apart from its descriptor

    friend bool operator==(const LiveCounts& a, const LiveCounts& b) noexcept {
        return a.strings == b.strings && a.arrays == b.arrays && a.buffers == b.buffers && a.arrayData == b.arrayData;
    }
    friend bool operator!=(const LiveCounts& a, const LiveCounts& b) noexcept { return !(a == b); }
};

AUTOMATION_API LiveCounts Live() noexcept;

// Allocations made by the layer since the process started, failed ones
// included. The difference across a piece of work is how many it made.
AUTOMATION_API std::uint64_t AllocationsSoFar() noexcept;

// Makes the k-th allocation from now (k >= 1) fail, once; 0 disarms.
AUTOMATION_API void FailAllocation(std::uint64_t k) noexcept;

// Whether an armed failure is still waiting to happen.
AUTOMATION_API bool FailurePending() noexcept;

// Makes every allocation of more than cbMax bytes fail as if memory had run
// out, without asking the C allocator; 0 lifts the ceiling. Lets a fuzzer ask
// for arrays of any size without the allocator's reports of huge requests.
AUTOMATION_API void SetAllocationCeiling(std::size_t cbMax) noexcept;

// The string cache: freed short strings kept by each thread for its next
// strings of their size (see docs/porting.md). Whether this process caches them
// (the layer built with the cache, and neither built with AddressSanitizer
// nor running under valgrind, for which the cache steps aside); what the calling thread's cache holds; the blocks
// held by every thread's cache together; and the bound on one thread's (0
// without the cache), which a test may lower (0 restores it; what a cache
// holds already stays).
struct StringCacheCounts {
    std::int64_t blocks;
    std::int64_t bytes;
};

AUTOMATION_API bool StringCacheInUse() noexcept;
AUTOMATION_API StringCacheCounts CachedStringsOfThisThread() noexcept;
AUTOMATION_API std::int64_t CachedStringBlocksInProcess() noexcept;
AUTOMATION_API std::int64_t StringCacheBytesPerThread() noexcept;
AUTOMATION_API void SetStringCacheBytesPerThread(std::int64_t cbBound) noexcept;

// Called on entry to Sleep with its argument; Sleep waits only if the hook
// returns true. Null restores the plain Sleep.
using SleepHook = bool (*)(std::uint32_t dwMilliseconds);
AUTOMATION_API void SetSleepHook(SleepHook hook) noexcept;

}  // namespace automation::testing
