// SPDX-License-Identifier: MIT
// The instruments: an allocator over the C allocator that counts every
// block the layer makes and frees, by kind, and fails allocations on
// demand, installed through the layer's public seam before main runs. It
// knows nothing of the layer but its flat header.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "automation/automation.h"
#include "automation/testing.h"

namespace {

using automation::testing::Strings;

// Exact from any number of threads: each count is a locked read-modify-write.
// The instruments are for tests alone, where an exact count after threads
// have run matters more than the few nanoseconds each costs.
constexpr int kKinds = AUTOMATION_BLOCK_BUFFER + 1;
std::atomic<std::int64_t> g_live[kKinds]{};
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_failAt{0};      // allocation number that fails; 0: none
std::atomic<std::size_t> g_ceilingBytes{0};  // larger blocks fail; 0: no ceiling
std::atomic<Strings> g_strings{Strings::kEveryOne};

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

void* Track(AUTOMATION_BLOCK_KIND kind, void* pv) noexcept {
    if (pv != nullptr) {
        g_live[kind].fetch_add(1, std::memory_order_relaxed);
    }
    return pv;
}

void* Allocate(void* /*pvContext*/, std::size_t cb, AUTOMATION_BLOCK_KIND kind) noexcept {
    if (CountAndCheckInjectedFailure(cb)) {
        return nullptr;
    }
    return Track(kind, std::malloc(cb));  // NOLINT(*-no-malloc): the instruments' allocator
}

void* AllocateZeroed(void* /*pvContext*/, std::size_t cb, AUTOMATION_BLOCK_KIND kind) noexcept {
    if (CountAndCheckInjectedFailure(cb)) {
        return nullptr;
    }
    return Track(kind, std::calloc(cb, 1));  // NOLINT(*-no-malloc): the instruments' allocator
}

void Free(void* /*pvContext*/, void* pv, AUTOMATION_BLOCK_KIND kind) noexcept {
    g_live[kind].fetch_sub(1, std::memory_order_relaxed);
    std::free(pv);  // NOLINT(*-no-malloc): the instruments' allocator
}

HRESULT InstallAs(Strings strings) noexcept {
    const AUTOMATION_ALLOCATOR allocator{Allocate, AllocateZeroed, Free, nullptr,
                                         strings == Strings::kEveryOne ? AUTOMATION_ALLOCATOR_EVERY_STRING : 0U};
    const HRESULT hr = AutomationSetAllocator(&allocator);
    if (hr == S_OK) {
        g_strings.store(strings, std::memory_order_relaxed);
    }
    return hr;
}

// In place before main, so that the counts start with the layer's first
// block; a program whose static objects made blocks earlier cannot be
// counted, and is told so.
[[maybe_unused]] const bool g_fInstalled = [] {
    if (InstallAs(Strings::kEveryOne) != S_OK) {
        std::fputs("automation::testing: the layer made blocks before its instruments were installed\n", stderr);
        std::abort();
    }
    return true;
}();

}  // namespace

namespace automation::testing {

HRESULT Install(Strings strings) noexcept { return InstallAs(strings); }

LiveCounts Live() noexcept {
    const auto live = [](AUTOMATION_BLOCK_KIND kind) { return g_live[kind].load(std::memory_order_relaxed); };
    LONGLONG cCached = 0;
    if (g_strings.load(std::memory_order_relaxed) == Strings::kBehindTheCache) {
        AutomationStringCacheHoldings(&cCached, nullptr);
    }
    return {live(AUTOMATION_BLOCK_STRING) - cCached, live(AUTOMATION_BLOCK_ARRAY), live(AUTOMATION_BLOCK_BUFFER),
            live(AUTOMATION_BLOCK_ARRAY_DATA)};
}

std::uint64_t AllocationsSoFar() noexcept { return g_allocations.load(std::memory_order_relaxed); }

void FailAllocation(std::uint64_t k) noexcept {
    const std::uint64_t now = g_allocations.load(std::memory_order_relaxed);
    g_failAt.store(k == 0 ? 0 : now + k, std::memory_order_relaxed);
}

bool FailurePending() noexcept { return g_failAt.load(std::memory_order_relaxed) != 0; }

void SetAllocationCeiling(std::size_t cbMax) noexcept { g_ceilingBytes.store(cbMax, std::memory_order_relaxed); }

}  // namespace automation::testing
