// Test instruments of the Automation layer: what is alive, and allocation
// failures on demand. The program never calls these; tests use them to prove
// ownership and failure paths instead of assuming them.
#pragma once

#include <cstdint>

namespace automation::testing {

// Blocks currently allocated by the layer, by kind.
struct LiveCounts {
    std::int64_t strings;  // Automation strings (BSTRs)
    std::int64_t arrays;   // safe arrays
    std::int64_t buffers;  // narrow copies kept by string holders

    friend bool operator==(const LiveCounts&, const LiveCounts&) = default;
};

LiveCounts Live() noexcept;

// Allocations made by the layer since the process started, failed ones
// included. The difference across a piece of work is how many it made.
std::uint64_t AllocationsSoFar() noexcept;

// Makes the k-th allocation from now (k >= 1) fail, once; 0 disarms.
void FailAllocation(std::uint64_t k) noexcept;

// Whether an armed failure is still waiting to happen.
bool FailurePending() noexcept;

// Called on entry to Sleep with its argument; Sleep waits only if the hook
// returns true. Null restores the plain Sleep.
using SleepHook = bool (*)(std::uint32_t dwMilliseconds);
void SetSleepHook(SleepHook hook) noexcept;

}  // namespace automation::testing
