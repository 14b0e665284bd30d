/*
 * Hands out malloc blocks, keeps a count of live ones per kind, and can make one chosen allocation
 * fail. AllocateBlock numbers each request and compares it with the armed number before calling
 * malloc; FreeBlock takes the block off its count. The testing functions read the same counters
 * and arm the failure.
 */
#include "layer_heap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "automation/automation_testing.h"

namespace automation::detail {
namespace {

// Relaxed atomics: the counters are statistics, not synchronisation, and the
// layer may be called from several threads.
std::atomic<std::int64_t> g_liveStrings{0};
std::atomic<std::int64_t> g_liveArrays{0};
std::atomic<std::int64_t> g_liveBuffers{0};
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_failAt{0};  // allocation number that fails; 0: none

std::atomic<std::int64_t>& LiveCounter(BlockKind kind) noexcept {
    switch (kind) {
        case BlockKind::kString:
            return g_liveStrings;
        case BlockKind::kArray:
            return g_liveArrays;
        case BlockKind::kBuffer:
            break;
    }
    // Reached by kBuffer, and by any value that is not an enumerator.
    return g_liveBuffers;
}

bool InjectedFailureDue(std::uint64_t allocationNumber) noexcept {
    std::uint64_t failAt = g_failAt.load(std::memory_order_relaxed);
    if (failAt == 0 || failAt != allocationNumber) {
        return false;
    }
    // The exchange disarms the failure, so it fires once; if another thread re-armed it since the
    // load, the new number stays.
    return g_failAt.compare_exchange_strong(failAt, 0, std::memory_order_relaxed);
}

}  // namespace

void* AllocateBlock(BlockKind kind, std::size_t cb) noexcept {
    // Numbers start at 1, leaving 0 free to mean none; failed requests use one up too.
    const std::uint64_t number = g_allocations.fetch_add(1, std::memory_order_relaxed) + 1;
    if (InjectedFailureDue(number)) {
        return nullptr;
    }
    // malloc(0) may return null, which callers would take for a failure.
    void* pv = std::malloc(cb == 0 ? 1 : cb);  // NOLINT(*-no-malloc): the layer's own heap
    if (pv != nullptr) {
        LiveCounter(kind).fetch_add(1, std::memory_order_relaxed);
    }
    return pv;
}

void FreeBlock(BlockKind kind, void* pv) noexcept {
    if (pv == nullptr) {
        return;
    }
    // The kind must be the one the block was allocated with, or two counts drift.
    LiveCounter(kind).fetch_sub(1, std::memory_order_relaxed);
    std::free(pv);  // NOLINT(*-no-malloc): the layer's own heap
}

}  // namespace automation::detail

namespace automation::testing {

LiveCounts Live() noexcept {
    using detail::g_liveArrays;
    using detail::g_liveBuffers;
    using detail::g_liveStrings;
    // Three separate loads: not one snapshot while other threads allocate.
    return {g_liveStrings.load(std::memory_order_relaxed), g_liveArrays.load(std::memory_order_relaxed),
            g_liveBuffers.load(std::memory_order_relaxed)};
}

std::uint64_t AllocationsSoFar() noexcept { return detail::g_allocations.load(std::memory_order_relaxed); }

void FailAllocation(std::uint64_t k) noexcept {
    const std::uint64_t now = detail::g_allocations.load(std::memory_order_relaxed);
    // With 10 requests so far, k = 3 arms number 13; k = 0 disarms.
    detail::g_failAt.store(k == 0 ? 0 : now + k, std::memory_order_relaxed);
}

bool FailurePending() noexcept { return detail::g_failAt.load(std::memory_order_relaxed) != 0; }

}  // namespace automation::testing
