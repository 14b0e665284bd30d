// The layer's heap in the instrumented build: the C allocator, with every
// allocation counted, live blocks counted by kind, and failures injected on
// demand.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "automation/testing.h"
#include "heap/layer_heap.h"
#include "heap/string_cache.h"

namespace automation::detail {
namespace {

// Exact from any number of threads: each count is a locked read-modify-write.
// This build is for tests alone, where an exact count after threads have run
// matters more than the few nanoseconds each costs.
std::atomic<std::int64_t> g_liveStrings{0};
std::atomic<std::int64_t> g_liveArrays{0};
std::atomic<std::int64_t> g_liveArrayData{0};
std::atomic<std::int64_t> g_liveBuffers{0};
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_failAt{0};      // allocation number that fails; 0: none
std::atomic<std::size_t> g_ceilingBytes{0};  // larger blocks fail; 0: no ceiling

template <typename T>
void Add(std::atomic<T>& counter, T delta) noexcept {
    counter.fetch_add(delta, std::memory_order_relaxed);
}

std::atomic<std::int64_t>& LiveCounter(BlockKind kind) noexcept {
    switch (kind) {
        case BlockKind::kString:
            return g_liveStrings;
        case BlockKind::kArray:
            return g_liveArrays;
        case BlockKind::kArrayData:
            return g_liveArrayData;
        case BlockKind::kBuffer:
            break;
    }
    return g_liveBuffers;
}

// Counts the allocation; true if it must fail: the one a test asked to fail,
// or one above the ceiling.
bool CountAndCheckInjectedFailure(std::size_t cb) noexcept {
    const std::uint64_t number = g_allocations.fetch_add(1, std::memory_order_relaxed) + 1;
    std::uint64_t failAt = number;
    if (g_failAt.load(std::memory_order_relaxed) == number &&
        g_failAt.compare_exchange_strong(failAt, 0, std::memory_order_relaxed)) {
        return true;
    }
    const std::size_t cbCeiling = g_ceilingBytes.load(std::memory_order_relaxed);
    return cbCeiling != 0 && cb > cbCeiling;
}

void* Track(BlockKind kind, void* pv) noexcept {
    if (pv != nullptr) {
        Add<std::int64_t>(LiveCounter(kind), 1);
    }
    return pv;
}

}  // namespace

void* AllocateBlock(BlockKind kind, std::size_t cb) noexcept {
    if (CountAndCheckInjectedFailure(cb)) {
        return nullptr;
    }
    return Track(kind, std::malloc(cb == 0 ? 1 : cb));  // NOLINT(*-no-malloc): the layer's own heap
}

void* AllocateZeroedBlock(BlockKind kind, std::size_t cb) noexcept {
    if (CountAndCheckInjectedFailure(cb)) {
        return nullptr;
    }
    return Track(kind, std::calloc(cb == 0 ? 1 : cb, 1));  // NOLINT(*-no-malloc): the layer's own heap
}

void FreeBlock(BlockKind kind, void* pv) noexcept {
    if (pv == nullptr) {
        return;
    }
    Add<std::int64_t>(LiveCounter(kind), -1);
    std::free(pv);  // NOLINT(*-no-malloc): the layer's own heap
}

// A string from the cache is counted, and can be made to fail, exactly as
// one from the C allocator: the instruments see every string made and freed.
void* AllocateStringBlock(std::size_t cb) noexcept {
    if (CountAndCheckInjectedFailure(cb)) {
        return nullptr;
    }
    return Track(BlockKind::kString, AllocateCachedStringBlock(cb));
}

void FreeStringBlock(void* pv, std::size_t cb) noexcept {
    Add<std::int64_t>(g_liveStrings, -1);
    FreeCachedStringBlock(pv, cb);
}

// The quick forms count as the slow ones do. While a failure is asked for,
// or a ceiling set, the quick one steps aside, so that the slow one decides
// which allocation fails, by the same numbering.
void* TakeStringBlockQuickly(std::size_t cb) noexcept {
    if (g_failAt.load(std::memory_order_relaxed) != 0 || g_ceilingBytes.load(std::memory_order_relaxed) != 0) {
        return nullptr;
    }
    void* pv = TakeCachedStringBlock(cb);
    if (pv != nullptr) {
        Add<std::uint64_t>(g_allocations, 1);
        Add<std::int64_t>(g_liveStrings, 1);
    }
    return pv;
}

bool GiveStringBlockQuickly(void* pv, std::size_t cb) noexcept {
    if (!GiveCachedStringBlock(pv, cb)) {
        return false;
    }
    Add<std::int64_t>(g_liveStrings, -1);
    return true;
}

}  // namespace automation::detail

namespace automation::testing {

LiveCounts Live() noexcept {
    using detail::g_liveArrayData;
    using detail::g_liveArrays;
    using detail::g_liveBuffers;
    using detail::g_liveStrings;
    return {g_liveStrings.load(std::memory_order_relaxed), g_liveArrays.load(std::memory_order_relaxed),
            g_liveBuffers.load(std::memory_order_relaxed), g_liveArrayData.load(std::memory_order_relaxed)};
}

std::uint64_t AllocationsSoFar() noexcept { return detail::g_allocations.load(std::memory_order_relaxed); }

void FailAllocation(std::uint64_t k) noexcept {
    const std::uint64_t now = detail::g_allocations.load(std::memory_order_relaxed);
    detail::g_failAt.store(k == 0 ? 0 : now + k, std::memory_order_relaxed);
}

bool FailurePending() noexcept { return detail::g_failAt.load(std::memory_order_relaxed) != 0; }

void SetAllocationCeiling(std::size_t cbMax) noexcept {
    detail::g_ceilingBytes.store(cbMax, std::memory_order_relaxed);
}

bool StringCacheInUse() noexcept { return detail::StringCacheInUse(); }

StringCacheCounts CachedStringsOfThisThread() noexcept {
    const detail::StringCacheHoldings holdings = detail::StringCacheOfThisThread();
    return {holdings.blocks, holdings.bytes};
}

std::int64_t CachedStringBlocksInProcess() noexcept { return detail::CachedStringBlocksInProcess(); }

std::int64_t StringCacheBytesPerThread() noexcept { return detail::StringCacheBytesPerThread(); }

void SetStringCacheBytesPerThread(std::int64_t cbBound) noexcept { detail::SetStringCacheBytesPerThread(cbBound); }

}  // namespace automation::testing
