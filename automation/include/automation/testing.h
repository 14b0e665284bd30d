// SPDX-License-Identifier: MIT
/// @file
/// Test instruments over the Automation layer: what is alive, and allocation
/// failures on demand. The automation::testing library installs them as the
/// layer's allocator (AutomationSetAllocator) before main runs, so they see
/// every block from the first; a program that links the library is tested
/// with them, and one that does not has none of them.
///
/// The instruments are process-wide. The counts are exact whichever threads
/// allocate and free; an armed failure hits the k-th allocation made by any
/// thread, so with several at work which call fails depends on their timing.
///
/// They see every string made and freed: the string cache steps aside. A
/// test of the cache itself installs them behind it instead (Install), and
/// then sees only the strings the cache does not serve.
#pragma once

#include <cstddef>
#include <cstdint>

#include "automation/automation.h"

namespace automation::testing {

/// Blocks currently allocated by the layer, by kind.
struct LiveCounts {
    std::int64_t strings;    ///< Automation strings (BSTRs)
    std::int64_t arrays;     ///< safe arrays
    std::int64_t buffers;    ///< narrow copies string holders allocate (short ones live inside them)
    std::int64_t arrayData;  ///< array data allocated apart from its descriptor

    /// Whether every count is the same.
    friend bool operator==(const LiveCounts& a, const LiveCounts& b) noexcept {
        return a.strings == b.strings && a.arrays == b.arrays && a.buffers == b.buffers && a.arrayData == b.arrayData;
    }
    /// Whether any count differs.
    friend bool operator!=(const LiveCounts& a, const LiveCounts& b) noexcept { return !(a == b); }
};

/// Where the instruments stand to the string cache.
enum class Strings {
    kEveryOne,        ///< the cache steps aside; every string is counted and can be failed
    kBehindTheCache,  ///< the cache in front, as in a program; strings it serves are not seen
};

/// Installs the instruments again, behind the cache or not: S_OK, or the
/// layer's refusal (E_ILLEGAL_METHOD_CALL while anything it made is alive, or
/// for kEveryOne once the cache has begun). Counts and armed failures stay.
AUTOMATION_API HRESULT Install(Strings strings) noexcept;

/// Behind the cache, the strings a cache holds are alive to the allocator:
/// those of the calling thread's cache are taken off the count, those of
/// other threads count until their thread exits.
AUTOMATION_API LiveCounts Live() noexcept;

/// Allocations made by the layer since the process started, failed ones
/// included. The difference across a piece of work is how many it made.
AUTOMATION_API std::uint64_t AllocationsSoFar() noexcept;

/// Makes the k-th allocation from now (k >= 1) fail, once; 0 disarms.
AUTOMATION_API void FailAllocation(std::uint64_t k) noexcept;

/// Whether an armed failure is still waiting to happen.
AUTOMATION_API bool FailurePending() noexcept;

/// Makes every allocation of more than cbMax bytes fail as if memory had run
/// out, without asking the C allocator; 0 lifts the ceiling. Lets a fuzzer ask
/// for arrays of any size without the allocator's reports of huge requests.
AUTOMATION_API void SetAllocationCeiling(std::size_t cbMax) noexcept;

}  // namespace automation::testing
